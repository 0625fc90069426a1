// The back end's records as the commands send and receive them. The record arguments
// come from the command table (contract.ts).

export type { ConnRequest, ForwardInput, HostInput, QuickTarget, SnippetInput } from "./contract";

export type AuthMethod =
  | { kind: "password" }
  | { kind: "key"; path: string | null; keyId: string | null }
  | { kind: "agent" };

export interface SavedSecrets {
  password: boolean;
  privateKey: boolean;
  passphrase: boolean;
}

export interface Host {
  id: string;
  label: string;
  hostname: string;
  port: number;
  username: string;
  auth: AuthMethod;
  group: string | null;
  savedSecrets: SavedSecrets;
  os: string | null;
  createdAt: number;
  updatedAt: number;
  lastUsedAt: number | null;
}

export interface ImportSummary {
  imported: number;
  skipped: number;
}

export interface KnownHost {
  host: string;
  port: number;
  keyType: string;
  fingerprint: string;
  publicKey: string;
  addedAt: number;
}

export interface SshKey {
  id: string;
  label: string;
  kind: string;
  publicKey: string;
  fingerprint: string;
  hasPassphrase: boolean;
  createdAt: number;
}

/** Where an imported private key comes from: pasted text or a file path. */
export interface KeySource {
  privateKey?: string | null;
  path?: string | null;
}

export interface Snippet {
  id: string;
  name: string;
  command: string;
  createdAt: number;
  updatedAt: number;
}

export interface Forward {
  id: string;
  label: string;
  hostId: string;
  bindHost: string;
  bindPort: number;
  destHost: string;
  destPort: number;
  createdAt: number;
}

export interface ForwardStopped {
  id: string;
  reason: string | null;
}

export interface FileEntry {
  name: string;
  path: string;
  isDir: boolean;
  isSymlink: boolean;
  size: number;
  modified: number | null;
  permissions: string | null;
}

export interface HostKeyEvent {
  type: "hostKey";
  requestId: string;
  host: string;
  port: number;
  keyType: string;
  fingerprint: string;
  previousFingerprint: string | null;
}

export type SessionEvent =
  | { type: "status"; status: "connecting" | "connected" }
  | HostKeyEvent
  | { type: "closed"; reason: string | null };

export interface SessionOpened {
  sessionId: string;
  os: string | null;
}

export interface SftpOpened {
  sftpId: string;
  home: string;
}

export interface TransferProgress {
  done: number;
  total: number;
}

export interface TerminalSize {
  cols: number;
  rows: number;
}
