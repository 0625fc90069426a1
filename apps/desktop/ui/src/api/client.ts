// The command client: one method per back-end command, each sending exactly the
// argument keys its command reads. Names, keys and their types, and results are
// checked against the command table (contract.ts) when the page is compiled.

import { invoke, type Channel } from "../bridge";
import type { Commands } from "./contract";
import type {
  ConnRequest,
  ForwardInput,
  HostInput,
  KeySource,
  SessionEvent,
  SnippetInput,
  TerminalSize,
  TransferProgress,
} from "./types";

type Bytes = Uint8Array;
type Events = Channel<SessionEvent>;
type Progress = Channel<TransferProgress>;
type Name = keyof Commands;
type Args<C extends Name> = Commands[C]["args"];

/** One command of the table, with exactly its argument keys. */
export function command<C extends Name>(
  name: C,
  ...args: Args<C> extends Record<string, never> ? [] : [Args<C>]
): Promise<Commands[C]["result"]> {
  return invoke(name, args[0]);
}

export const ApiClient = {
  listHosts: () => command("hosts_list"),
  saveHost: (input: HostInput) => command("host_save", { input }),
  deleteHost: (id: string) => command("host_delete", { id }),
  duplicateHost: (id: string) => command("host_duplicate", { id }),
  importSshConfig: () => command("hosts_import_ssh_config"),
  knownHosts: () => command("known_hosts_list"),
  deleteKnownHost: (host: string, port: number) => command("known_host_delete", { host, port }),

  openSsh: (request: ConnRequest, size: TerminalSize, onData: Channel<Bytes>, onEvent: Events) =>
    command("session_open_ssh", { request, cols: size.cols, rows: size.rows, onData, onEvent }),
  openLocal: (size: TerminalSize, onData: Channel<Bytes>, onEvent: Events) =>
    command("session_open_local", { cols: size.cols, rows: size.rows, onData, onEvent }),
  write: (id: string, data: string) => command("session_write", { id, data }),
  resize: (id: string, cols: number, rows: number) => command("session_resize", { id, cols, rows }),
  close: (id: string) => command("session_close", { id }),
  respondHostKey: (requestId: string, accept: boolean) => command("hostkey_respond", { requestId, accept }),

  keys: () => command("keys_list"),
  generateKey: (label: string) => command("key_generate", { label }),
  importKey: (label: string, source: KeySource, passphrase?: string | null) =>
    command("key_import", {
      label,
      privateKey: source.privateKey ?? null,
      path: source.path ?? null,
      passphrase: passphrase ?? null,
    }),
  renameKey: (id: string, label: string) => command("key_rename", { id, label }),
  deleteKey: (id: string) => command("key_delete", { id }),
  installKey: (keyId: string, request: ConnRequest, onEvent: Events) =>
    command("key_install", { keyId, request, onEvent }),

  forwards: () => command("forwards_list"),
  activeForwards: () => command("forwards_active"),
  saveForward: (input: ForwardInput) => command("forward_save", { input }),
  deleteForward: (id: string) => command("forward_delete", { id }),
  startForward: (id: string, request: ConnRequest, onEvent: Events) =>
    command("forward_start", { id, request, onEvent }),
  stopForward: (id: string) => command("forward_stop", { id }),

  snippets: () => command("snippets_list"),
  saveSnippet: (input: SnippetInput) => command("snippet_save", { input }),
  deleteSnippet: (id: string) => command("snippet_delete", { id }),

  sftpOpen: (request: ConnRequest, onEvent: Events) => command("sftp_open", { request, onEvent }),
  sftpList: (id: string, path: string) => command("sftp_list", { id, path }),
  sftpMkdir: (id: string, path: string) => command("sftp_mkdir", { id, path }),
  sftpRename: (id: string, from: string, to: string) => command("sftp_rename", { id, from, to }),
  sftpRemove: (id: string, path: string, isDir: boolean) => command("sftp_remove", { id, path, isDir }),
  sftpDownload: (id: string, remote: string, isDir: boolean, localDir: string, onProgress: Progress) =>
    command("sftp_download", { id, remote, isDir, localDir, onProgress }),
  sftpUpload: (id: string, local: string, remoteDir: string, onProgress: Progress) =>
    command("sftp_upload", { id, local, remoteDir, onProgress }),
  sftpClose: (id: string) => command("sftp_close", { id }),

  localHome: () => command("local_home"),
  localList: (path: string) => command("local_list", { path }),
  localParent: (path: string) => command("local_parent", { path }),
  localJoin: (dir: string, name: string) => command("local_join", { dir, name }),
  localMkdir: (path: string) => command("local_mkdir", { path }),
  localRename: (from: string, to: string) => command("local_rename", { from, to }),
  localRemove: (path: string, isDir: boolean) => command("local_remove", { path, isDir }),

  getSetting: (key: string) => command("settings_get", { key }),
  setSetting: (key: string, value: unknown) => command("settings_set", { key, value }),
};

export type ApiClientType = typeof ApiClient;
