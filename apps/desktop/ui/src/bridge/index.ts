// Page-side facade over the window shell. Every other module reaches the native side
// through these functions (commands usually through the command client in api/).

import { nativeBridge } from "./native";

export type { KeloNative } from "./native";

/** A per-call channel: created before the command, passed among its arguments. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (msg: T) => void;

  constructor(onmessage: (msg: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = nativeBridge().channel((msg) => this.onmessage(msg as T));
  }

  /** Tells the shell how many bytes of this byte channel the page has consumed. */
  ack(bytes: number): void {
    nativeBridge().ack(this.id, bytes);
  }

  /** Later messages of this channel are dropped. */
  close(): void {
    nativeBridge().closeChannel(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

function serialise(value: unknown): unknown {
  if (value instanceof Channel) return value.toJSON();
  if (Array.isArray(value)) return value.map(serialise);
  if (value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) out[key] = serialise(inner);
    return out;
  }
  return value;
}

/** One command. Rejects with the error value exactly as the back end sent it. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await nativeBridge().invoke(cmd, serialise(args) as Record<string, unknown>)) as T;
}

/** Application-wide event; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = nativeBridge();
  const id = bridge.listen(event, (payload) => handler(payload as T));
  return () => bridge.unlisten(id);
}

/** null lets the window follow the system appearance. */
export async function setWindowTheme(theme: "light" | "dark" | null): Promise<void> {
  await nativeBridge().shell("window.setTheme", { theme });
}

export async function startDragging(): Promise<void> {
  await nativeBridge().shell("window.startDragging");
}

export async function toggleMaximize(): Promise<void> {
  await nativeBridge().shell("window.toggleMaximize");
}

export async function getVersion(): Promise<string> {
  return String(await nativeBridge().shell("app.version"));
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
}

/** The native file-open dialog; null when cancelled. */
export async function openDialog(opts: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return (await nativeBridge().shell("dialog.open", { ...opts })) as string | string[] | null;
}

/** The system clipboard's text ("" when it holds none). */
export async function readClipboardText(): Promise<string> {
  return String(await nativeBridge().shell("clipboard.readText"));
}

export async function writeClipboardText(text: string): Promise<void> {
  await nativeBridge().shell("clipboard.writeText", { text });
}

export async function relaunch(): Promise<void> {
  await nativeBridge().shell("process.restart");
}

/** The page runs with a bridge to a back end (the window shell or a stand-in). */
export function hasBridge(): boolean {
  return window.__kelo !== undefined;
}

/**
 * The page runs inside the real window shell, whose native menu accelerators take
 * their keys before the page sees them and announce them as "menu" events.
 */
export function isNative(): boolean {
  const bridge = window.__kelo;
  return bridge !== undefined && bridge.native !== false;
}

// The shell's updater. The page starts every check, download and install itself; the shell
// holds the endpoint and the signing key. Shapes of the three services:
//   "updater.check"    {timeout: ms}
//                      -> null when the installed version is the newest, else
//                         {id: number, version: string, body: string | null, date: string | null};
//                         id names the found update in the two calls below.
//   "updater.download" {id, onEvent: {"__channel": n}}
//                      -> null once the whole file is downloaded and its signature verified against
//                         the configured key. Messages on the channel, in order:
//                         {event: "Started", data: {contentLength: number | null}},
//                         {event: "Progress", data: {chunkLength: number}} (one per chunk),
//                         {event: "Finished"}.
//   "updater.install"  {id} -> null once the downloaded update is in place; the page then calls
//                      relaunch().
// Every failure rejects with a text (a bad signature's text contains "signature").

export interface UpdateHandle {
  id: number;
  version: string;
  body: string | null;
  date: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

async function shellCall(service: string, args: Record<string, unknown>): Promise<unknown> {
  return nativeBridge().shell(service, serialise(args) as Record<string, unknown>);
}

/**
 * Asks the updater for a newer version; null when there is none. The shell gets the time-out
 * for its request, and the page gives up after the same time should the shell never answer.
 */
export async function checkForUpdate(timeoutMs: number): Promise<UpdateHandle | null> {
  let timer: number | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = window.setTimeout(() => reject(`update check timed out after ${timeoutMs} ms`), timeoutMs);
  });
  try {
    return (await Promise.race([shellCall("updater.check", { timeout: timeoutMs }), expired])) as UpdateHandle | null;
  } finally {
    window.clearTimeout(timer);
  }
}

/** Downloads and verifies a found update, reporting its progress events in order. */
export async function downloadUpdate(update: UpdateHandle, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await shellCall("updater.download", { id: update.id, onEvent: channel });
  } finally {
    channel.close();
  }
}

/** Installs a downloaded update; the application restarts with relaunch() afterwards. */
export async function installUpdate(update: UpdateHandle): Promise<void> {
  await shellCall("updater.install", { id: update.id });
}
