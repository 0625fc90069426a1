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
