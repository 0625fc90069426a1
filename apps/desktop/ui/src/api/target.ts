import type { QuickTarget } from "./types";

// [ssh <blanks>] user @ (host | [ipv6]) [:port], whole text, any letter case.
const QUICK = /^(?:ssh\s+)?([^\s@]+)@([^\s:@]+|\[[0-9a-f:]+\])(?::(\d{1,5}))?$/i;

/** Reads "user@host[:port]" (optionally after "ssh "); null when the text is no target. */
export function parseQuickTarget(text: string): QuickTarget | null {
  const match = QUICK.exec(text.trim());
  if (!match) return null;
  const port = match[3] === undefined ? 22 : Number(match[3]);
  if (port < 1 || port > 65535) return null;
  const hostname = match[2].replace(/^\[/, "").replace(/\]$/, "");
  return { username: match[1], hostname, port };
}

/** "user@host", with ":port" only when the port is not 22. */
export function formatTarget(target: { username: string; hostname: string; port: number }): string {
  const base = `${target.username}@${target.hostname}`;
  return target.port === 22 ? base : `${base}:${target.port}`;
}
