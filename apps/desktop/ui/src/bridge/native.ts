// The one global object the window shell injects at document start. Nothing but the
// facade in this folder touches it.

export interface KeloNative {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onMessage: (msg: unknown) => void): number;
  ack(channelId: number, bytes: number): void;
  closeChannel(channelId: number): void;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(listenerId: number): void;
  shell(service: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Left out by the real shell; a stand-in (a browser test) sets it to false. */
  native?: boolean;
}

declare global {
  interface Window {
    __kelo?: KeloNative;
  }
}

const MISSING = "El puente con la ventana de Kelo no está disponible";

export function nativeBridge(): KeloNative {
  const bridge = window.__kelo;
  if (!bridge) throw MISSING;
  return bridge;
}
