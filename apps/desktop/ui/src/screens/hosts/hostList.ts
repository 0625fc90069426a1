// What the hosts screen derives from the store's hosts: order, groups, the hosts shown
// for a query, and the texts built from them.

import type { AuthMethod, Host, ImportSummary, QuickTarget } from "../../api/types";
import { osName } from "./osBadges";

export type HostSort = "name" | "recent";

export const authLabels: Record<AuthMethod["kind"], string> = {
  password: "contraseña",
  key: "llave",
  agent: "ssh-agent",
};

const byName = new Intl.Collator("es", { sensitivity: "base" });
const byGroupName = new Intl.Collator("es");
const byDefaultLocale = new Intl.Collator();

/** A stable sort: labels that compare equal keep the store's order. */
export function sortHosts(hosts: readonly Host[], sort: HostSort): Host[] {
  if (sort === "recent") {
    return [...hosts].sort((a, b) => (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) || byDefaultLocale.compare(a.label, b.label));
  }
  return [...hosts].sort((a, b) => byName.compare(a.label, b.label));
}

export interface HostGroup {
  name: string;
  count: number;
}

export function hostGroups(hosts: readonly Host[]): HostGroup[] {
  const counts = new Map<string, number>();
  for (const host of hosts) if (host.group) counts.set(host.group, (counts.get(host.group) ?? 0) + 1);
  return [...counts].map(([name, count]) => ({ name, count })).sort((a, b) => byGroupName.compare(a.name, b.name));
}

/** The query trimmed and lower-cased. */
export const searchText = (query: string) => query.trim().toLowerCase();

// The lower-cased fields a search looks in, made once per host record (the store hands
// out new records when it reloads), not once per key typed.
const searchFields = new WeakMap<Host, string[]>();
function fieldsOf(h: Host): string[] {
  let fields = searchFields.get(h);
  if (!fields) {
    fields = [h.label, h.hostname, h.username, h.group ?? "", h.os ?? ""].map((field) => field.toLowerCase());
    searchFields.set(h, fields);
  }
  return fields;
}

/** The hosts shown, in the given (sorted) order. */
export function shownHosts(sorted: readonly Host[], search: string, quick: QuickTarget | null, openGroup: string | null): Host[] {
  if (search !== "" && quick === null) return sorted.filter((h) => fieldsOf(h).some((field) => field.includes(search)));
  if (openGroup !== null) return sorted.filter((h) => h.group === openGroup);
  return sorted.filter((h) => !h.group);
}

export function sectionHeading(search: string, quick: QuickTarget | null, openGroup: string | null, anyGroup: boolean): string {
  if (search !== "" && quick === null) return "Resultados";
  if (openGroup !== null) return openGroup;
  return anyGroup ? "Sin grupo" : "Hosts";
}

/** "Conectar a {label}", the OS name and the auth label, leaving out the empty ones. */
export function cardTooltip(host: Host): string {
  return [`Conectar a ${host.label}`, osName(host.os), authLabels[host.auth.kind]].filter(Boolean).join(" · ");
}

export function importSummaryText({ imported, skipped }: ImportSummary): string {
  if (imported === 0) {
    return "No hay hosts nuevos en ~/.ssh/config" + (skipped !== 0 ? ` (${skipped} ya existían)` : "") + ".";
  }
  return (
    `Importados ${imported} host${imported === 1 ? "" : "s"} de ~/.ssh/config` +
    (skipped !== 0 ? `; ${skipped} ya existían` : "") +
    "."
  );
}
