// Records as the back end sends them, for the page tests.

const noSecrets = { password: false, privateKey: false, passphrase: false };

export const hostRecord = (id, label, extra = {}) => ({
  id, label, hostname: `${id}.lan`, port: 22, username: "deploy", auth: { kind: "password" }, group: null,
  savedSecrets: noSecrets, os: null, createdAt: 1, updatedAt: 1, lastUsedAt: null, ...extra,
});

export const keyRecord = (id, label, kind) => ({
  id, label, kind, publicKey: `${kind} AAAA ${label}`, fingerprint: `SHA256:${id}`, hasPassphrase: false, createdAt: 1,
});
