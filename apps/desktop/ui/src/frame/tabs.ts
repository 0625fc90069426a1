import type { ConnRequest } from "../api/types";

export type TabStatus = "connecting" | "connected" | "closed";

export type TerminalTarget =
  | { kind: "local" }
  | { kind: "host"; hostId: string }
  | { kind: "quick"; hostname: string; port: number; username: string };

interface TabBase {
  id: string;
  title: string;
  color: string;
  status: TabStatus;
}

export type SessionTab =
  | (TabBase & { kind: "terminal"; target: TerminalTarget })
  | (TabBase & { kind: "sftp"; request: ConnRequest; label: string });

export const statusWords: Record<TabStatus, string> = {
  connecting: "conectando",
  connected: "conectado",
  closed: "desconectado",
};

export const LOCAL_TAB_COLOR = "#E6E1D6";

let tabCounter = 0;

/** "tab-1", "tab-2", ...: never reused while the page lives. */
export function nextTabId(): string {
  tabCounter += 1;
  return `tab-${tabCounter}`;
}

/** The view shown after closing a tab: the tab now at its place, else the last one, else home. */
export function activeAfterClose(tabs: readonly SessionTab[], closedId: string, active: string): string {
  if (active !== closedId) return active;
  const index = tabs.findIndex((t) => t.id === closedId);
  const rest = tabs.filter((t) => t.id !== closedId);
  return (rest[index] ?? rest[rest.length - 1])?.id ?? "home";
}
