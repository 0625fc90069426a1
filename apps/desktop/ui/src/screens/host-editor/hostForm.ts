// The host editor's form: its starting values and the `HostInput` it sends.

import type { AuthMethod, Host, HostInput, QuickTarget, SshKey } from "../../api/types";

export type AuthKind = AuthMethod["kind"];
export type KeySource = "keychain" | "file" | "pasted";
export type SecretField = "password" | "privateKey" | "passphrase";

export interface HostForm {
  label: string;
  hostname: string;
  port: string;
  username: string;
  group: string;
  authKind: AuthKind;
  keySource: KeySource;
  keyId: string | null;
  keyPath: string;
  password: string;
  privateKey: string;
  passphrase: string;
  remove: Record<SecretField, boolean>;
}

export const PORT_ERROR = "El puerto debe ser un número entre 1 y 65535.";
export const NO_KEY_ERROR = "Elige una llave del Keychain o genera una nueva en la sección Keychain.";

export function initialKeySource(host: Host | null, keys: readonly SshKey[]): KeySource {
  if (host?.auth.kind === "key") {
    if (host.auth.keyId !== null) return "keychain";
    return host.savedSecrets.privateKey ? "pasted" : "file";
  }
  return keys.length > 0 ? "keychain" : "file";
}

export function initialForm(host: Host | null, draft: QuickTarget | undefined, keys: readonly SshKey[]): HostForm {
  const keyAuth = host?.auth.kind === "key" ? host.auth : null;
  return {
    label: host?.label ?? "",
    hostname: host?.hostname ?? draft?.hostname ?? "",
    port: String(host?.port ?? draft?.port ?? 22),
    username: host?.username ?? draft?.username ?? "",
    group: host?.group ?? "",
    authKind: host?.auth.kind ?? (draft ? "agent" : "password"),
    keySource: initialKeySource(host, keys),
    keyId: keyAuth?.keyId ?? keys[0]?.id ?? null,
    keyPath: keyAuth?.path ?? "",
    password: "",
    privateKey: "",
    passphrase: "",
    remove: { password: false, privateKey: false, passphrase: false },
  };
}

/** A whole number from 1 to 65535, surrounding blanks ignored; null otherwise. */
export function parsePort(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : null;
}

/**
 * The `HostInput` to save, or the local check's error. A secret field is the typed text,
 * else the empty text when marked for removal, else left out (the saved one stays); a
 * secret that the chosen way of signing in no longer uses is deleted.
 */
export function buildHostInput(form: HostForm, host: Host | null): { input: HostInput } | { error: string } {
  const port = parsePort(form.port);
  if (port === null) return { error: PORT_ERROR };

  const isKey = form.authKind === "key";
  let auth: AuthMethod;
  if (isKey) {
    if (form.keySource === "keychain" && form.keyId === null) return { error: NO_KEY_ERROR };
    const path = form.keyPath.trim();
    auth = {
      kind: "key",
      path: form.keySource === "file" && path !== "" ? path : null,
      keyId: form.keySource === "keychain" ? form.keyId : null,
    };
  } else {
    auth = form.authKind === "password" ? { kind: "password" } : { kind: "agent" };
  }

  const saved = host?.savedSecrets;
  const secret = (field: SecretField, used: boolean): string | undefined => {
    if (!used) return saved?.[field] ? "" : undefined;
    if (form[field] !== "") return form[field];
    return form.remove[field] ? "" : undefined;
  };
  const input: HostInput = {
    ...(host ? { id: host.id } : {}),
    label: form.label,
    hostname: form.hostname,
    port,
    username: form.username,
    auth,
    group: form.group === "" ? null : form.group,
  };
  const secrets: [SecretField, boolean][] = [
    ["password", form.authKind === "password"],
    ["privateKey", isKey && form.keySource === "pasted"],
    ["passphrase", isKey && form.keySource !== "keychain"],
  ];
  for (const [field, used] of secrets) {
    const value = secret(field, used);
    if (value !== undefined) input[field] = value;
  }
  return { input };
}

/** "label · kind" with the first "ssh-" of the kind left out. */
export const keyOptionText = (key: SshKey) => `${key.label} · ${key.kind.replace("ssh-", "")}`;
