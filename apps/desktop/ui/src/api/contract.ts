// The back end's command table as the page calls it: each command's argument keys and their
// types, its result, and the fields of the records it reads and answers. Written from the table by
// kelo_page_contract; the native suite fails while this file differs from what it writes
// (build/apps/desktop/kelo_page_contract --write apps/desktop/ui/src/api). Do not edit.

import type { Channel } from "../bridge";
import type { AuthMethod } from "./types";

export interface Snippet {
  id: string;
  name: string;
  command: string;
  createdAt: number;
  updatedAt: number;
}

export interface SnippetInput {
  id?: string | null;
  name: string;
  command: string;
}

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

export interface HostInput {
  id?: string | null;
  label: string;
  hostname: string;
  port: number;
  username: string;
  auth: AuthMethod;
  group?: string | null;
  password?: string | null;
  privateKey?: string | null;
  passphrase?: string | null;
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

export interface ForwardInput {
  id?: string | null;
  label: string;
  hostId: string;
  bindHost: string;
  bindPort: number;
  destHost: string;
  destPort: number;
}

export interface QuickTarget {
  hostname: string;
  port: number;
  username: string;
}

export interface ConnRequest {
  hostId?: string | null;
  quick?: QuickTarget | null;
  password?: string | null;
  passphrase?: string | null;
  remember?: boolean;
}

export interface SessionOpened {
  sessionId: string;
  os: string | null;
}

export interface SftpOpened {
  sftpId: string;
  home: string;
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

export interface Commands {
  ui_log: { args: { level: string; message: string }; result: null };
  settings_get: { args: { key: string }; result: unknown };
  settings_set: { args: { key: string; value: unknown }; result: null };
  snippets_list: { args: Record<string, never>; result: Snippet[] };
  snippet_save: { args: { input: SnippetInput }; result: Snippet };
  snippet_delete: { args: { id: string }; result: null };
  hosts_list: { args: Record<string, never>; result: Host[] };
  host_save: { args: { input: HostInput }; result: Host };
  host_delete: { args: { id: string }; result: null };
  host_duplicate: { args: { id: string }; result: Host };
  hosts_import_ssh_config: { args: Record<string, never>; result: ImportSummary };
  known_hosts_list: { args: Record<string, never>; result: KnownHost[] };
  known_host_delete: { args: { host: string; port: number }; result: null };
  keys_list: { args: Record<string, never>; result: SshKey[] };
  key_generate: { args: { label: string }; result: SshKey };
  key_import: { args: { label: string; privateKey: string | null; path: string | null; passphrase: string | null }; result: SshKey };
  key_rename: { args: { id: string; label: string }; result: SshKey };
  key_delete: { args: { id: string }; result: null };
  hostkey_respond: { args: { requestId: string; accept: boolean }; result: null };
  local_join: { args: { dir: string; name: string }; result: string };
  local_parent: { args: { path: string }; result: string | null };
  local_home: { args: Record<string, never>; result: string };
  forwards_list: { args: Record<string, never>; result: Forward[] };
  forward_save: { args: { input: ForwardInput }; result: Forward };
  forward_delete: { args: { id: string }; result: null };
  forward_stop: { args: { id: string }; result: null };
  forwards_active: { args: Record<string, never>; result: string[] };
  selftest_target: { args: Record<string, never>; result: null };
  session_open_ssh: { args: { request: ConnRequest; cols: number; rows: number; onData: Channel<never>; onEvent: Channel<never> }; result: SessionOpened };
  session_open_local: { args: { cols: number; rows: number; onData: Channel<never>; onEvent: Channel<never> }; result: SessionOpened };
  session_write: { args: { id: string; data: string }; result: null };
  session_resize: { args: { id: string; cols: number; rows: number }; result: null };
  session_close: { args: { id: string }; result: null };
  key_install: { args: { keyId: string; request: ConnRequest; onEvent: Channel<never> }; result: null };
  sftp_open: { args: { request: ConnRequest; onEvent: Channel<never> }; result: SftpOpened };
  sftp_list: { args: { id: string; path: string }; result: FileEntry[] };
  sftp_mkdir: { args: { id: string; path: string }; result: null };
  sftp_rename: { args: { id: string; from: string; to: string }; result: null };
  sftp_remove: { args: { id: string; path: string; isDir: boolean }; result: null };
  sftp_download: { args: { id: string; remote: string; isDir: boolean; localDir: string; onProgress: Channel<never> }; result: string };
  sftp_upload: { args: { id: string; local: string; remoteDir: string; onProgress: Channel<never> }; result: string };
  sftp_close: { args: { id: string }; result: null };
  local_list: { args: { path: string }; result: FileEntry[] };
  local_mkdir: { args: { path: string }; result: null };
  local_rename: { args: { from: string; to: string }; result: null };
  local_remove: { args: { path: string; isDir: boolean }; result: null };
  forward_start: { args: { id: string; request: ConnRequest; onEvent: Channel<never> }; result: null };
}

/** Each command's argument keys in the table's order, for the client's test. */
export const commandKeys: { [C in keyof Commands]: (keyof Commands[C]["args"])[] } = {
  ui_log: ["level", "message"],
  settings_get: ["key"],
  settings_set: ["key", "value"],
  snippets_list: [],
  snippet_save: ["input"],
  snippet_delete: ["id"],
  hosts_list: [],
  host_save: ["input"],
  host_delete: ["id"],
  host_duplicate: ["id"],
  hosts_import_ssh_config: [],
  known_hosts_list: [],
  known_host_delete: ["host", "port"],
  keys_list: [],
  key_generate: ["label"],
  key_import: ["label", "privateKey", "path", "passphrase"],
  key_rename: ["id", "label"],
  key_delete: ["id"],
  hostkey_respond: ["requestId", "accept"],
  local_join: ["dir", "name"],
  local_parent: ["path"],
  local_home: [],
  forwards_list: [],
  forward_save: ["input"],
  forward_delete: ["id"],
  forward_stop: ["id"],
  forwards_active: [],
  selftest_target: [],
  session_open_ssh: ["request", "cols", "rows", "onData", "onEvent"],
  session_open_local: ["cols", "rows", "onData", "onEvent"],
  session_write: ["id", "data"],
  session_resize: ["id", "cols", "rows"],
  session_close: ["id"],
  key_install: ["keyId", "request", "onEvent"],
  sftp_open: ["request", "onEvent"],
  sftp_list: ["id", "path"],
  sftp_mkdir: ["id", "path"],
  sftp_rename: ["id", "from", "to"],
  sftp_remove: ["id", "path", "isDir"],
  sftp_download: ["id", "remote", "isDir", "localDir", "onProgress"],
  sftp_upload: ["id", "local", "remoteDir", "onProgress"],
  sftp_close: ["id"],
  local_list: ["path"],
  local_mkdir: ["path"],
  local_rename: ["from", "to"],
  local_remove: ["path", "isDir"],
  forward_start: ["id", "request", "onEvent"],
};
