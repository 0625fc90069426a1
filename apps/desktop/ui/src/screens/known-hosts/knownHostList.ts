import type { KnownHost } from "../../api/types";

/** The server of an entry: the host alone on port 22, else host:port. */
export function serverText({ host, port }: KnownHost): string {
  return port === 22 ? host : `${host}:${port}`;
}

/** All entries for a blank search, else those whose host or fingerprint contains it (any case). */
export function filterKnownHosts(entries: readonly KnownHost[], query: string): KnownHost[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...entries];
  return entries.filter((e) => e.host.toLowerCase().includes(needle) || e.fingerprint.toLowerCase().includes(needle));
}
