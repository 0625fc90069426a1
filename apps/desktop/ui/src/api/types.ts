// The back end's records as the commands send and receive them. Those a command reads
// or answers come from the command table (contract.ts); the rest are declared here.

export type {
  ConnRequest,
  FileEntry,
  Forward,
  ForwardInput,
  Host,
  HostInput,
  ImportSummary,
  KnownHost,
  QuickTarget,
  SavedSecrets,
  SessionOpened,
  SftpOpened,
  Snippet,
  SnippetInput,
  SshKey,
} from "./contract";

export type AuthMethod =
  | { kind: "password" }
  | { kind: "key"; path: string | null; keyId: string | null }
  | { kind: "agent" };

/** Where an imported private key comes from: pasted text or a file path. */
export interface KeySource {
  privateKey?: string | null;
  path?: string | null;
}

export interface ForwardStopped {
  id: string;
  reason: string | null;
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

export interface TransferProgress {
  done: number;
  total: number;
}

export interface TerminalSize {
  cols: number;
  rows: number;
}
