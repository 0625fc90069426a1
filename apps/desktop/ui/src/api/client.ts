// The command client: one method per back-end command, each sending exactly the
// argument keys its command reads.

import { invoke, type Channel } from "../bridge";
import type {
  ConnRequest,
  FileEntry,
  Forward,
  ForwardInput,
  Host,
  HostInput,
  ImportSummary,
  KeySource,
  KnownHost,
  SessionEvent,
  SessionOpened,
  SftpOpened,
  Snippet,
  SnippetInput,
  SshKey,
  TerminalSize,
  TransferProgress,
} from "./types";

type Bytes = Uint8Array;
type Events = Channel<SessionEvent>;
type Progress = Channel<TransferProgress>;

export const ApiClient = {
  listHosts: () => invoke<Host[]>("hosts_list"),
  saveHost: (input: HostInput) => invoke<Host>("host_save", { input }),
  deleteHost: (id: string) => invoke<null>("host_delete", { id }),
  duplicateHost: (id: string) => invoke<Host>("host_duplicate", { id }),
  importSshConfig: () => invoke<ImportSummary>("hosts_import_ssh_config"),
  knownHosts: () => invoke<KnownHost[]>("known_hosts_list"),
  deleteKnownHost: (host: string, port: number) => invoke<null>("known_host_delete", { host, port }),

  openSsh: (request: ConnRequest, size: TerminalSize, onData: Channel<Bytes>, onEvent: Events) =>
    invoke<SessionOpened>("session_open_ssh", { request, cols: size.cols, rows: size.rows, onData, onEvent }),
  openLocal: (size: TerminalSize, onData: Channel<Bytes>, onEvent: Events) =>
    invoke<SessionOpened>("session_open_local", { cols: size.cols, rows: size.rows, onData, onEvent }),
  write: (id: string, data: string) => invoke<null>("session_write", { id, data }),
  resize: (id: string, cols: number, rows: number) => invoke<null>("session_resize", { id, cols, rows }),
  close: (id: string) => invoke<null>("session_close", { id }),
  respondHostKey: (requestId: string, accept: boolean) => invoke<null>("hostkey_respond", { requestId, accept }),

  keys: () => invoke<SshKey[]>("keys_list"),
  generateKey: (label: string) => invoke<SshKey>("key_generate", { label }),
  importKey: (label: string, source: KeySource, passphrase?: string | null) =>
    invoke<SshKey>("key_import", {
      label,
      privateKey: source.privateKey ?? null,
      path: source.path ?? null,
      passphrase: passphrase ?? null,
    }),
  renameKey: (id: string, label: string) => invoke<SshKey>("key_rename", { id, label }),
  deleteKey: (id: string) => invoke<null>("key_delete", { id }),
  installKey: (keyId: string, request: ConnRequest, onEvent: Events) =>
    invoke<null>("key_install", { keyId, request, onEvent }),

  forwards: () => invoke<Forward[]>("forwards_list"),
  activeForwards: () => invoke<string[]>("forwards_active"),
  saveForward: (input: ForwardInput) => invoke<Forward>("forward_save", { input }),
  deleteForward: (id: string) => invoke<null>("forward_delete", { id }),
  startForward: (id: string, request: ConnRequest, onEvent: Events) =>
    invoke<null>("forward_start", { id, request, onEvent }),
  stopForward: (id: string) => invoke<null>("forward_stop", { id }),

  snippets: () => invoke<Snippet[]>("snippets_list"),
  saveSnippet: (input: SnippetInput) => invoke<Snippet>("snippet_save", { input }),
  deleteSnippet: (id: string) => invoke<null>("snippet_delete", { id }),

  sftpOpen: (request: ConnRequest, onEvent: Events) => invoke<SftpOpened>("sftp_open", { request, onEvent }),
  sftpList: (id: string, path: string) => invoke<FileEntry[]>("sftp_list", { id, path }),
  sftpMkdir: (id: string, path: string) => invoke<null>("sftp_mkdir", { id, path }),
  sftpRename: (id: string, from: string, to: string) => invoke<null>("sftp_rename", { id, from, to }),
  sftpRemove: (id: string, path: string, isDir: boolean) => invoke<null>("sftp_remove", { id, path, isDir }),
  sftpDownload: (id: string, remote: string, isDir: boolean, localDir: string, onProgress: Progress) =>
    invoke<string>("sftp_download", { id, remote, isDir, localDir, onProgress }),
  sftpUpload: (id: string, local: string, remoteDir: string, onProgress: Progress) =>
    invoke<string>("sftp_upload", { id, local, remoteDir, onProgress }),
  sftpClose: (id: string) => invoke<null>("sftp_close", { id }),

  localHome: () => invoke<string>("local_home"),
  localList: (path: string) => invoke<FileEntry[]>("local_list", { path }),
  localParent: (path: string) => invoke<string | null>("local_parent", { path }),
  localJoin: (dir: string, name: string) => invoke<string>("local_join", { dir, name }),
  localMkdir: (path: string) => invoke<null>("local_mkdir", { path }),
  localRename: (from: string, to: string) => invoke<null>("local_rename", { from, to }),
  localRemove: (path: string, isDir: boolean) => invoke<null>("local_remove", { path, isDir }),

  getSetting: (key: string) => invoke<unknown>("settings_get", { key }),
  setSetting: (key: string, value: unknown) => invoke<null>("settings_set", { key, value }),
};

export type ApiClientType = typeof ApiClient;
