// What the key cards show about one key.

import type { Host, SshKey } from "../../api/types";

/** The card's badge: the kind without its first "ssh-" and then its first "ecdsa-sha2-". */
export const shortKind = (kind: string) => kind.replace("ssh-", "").replace("ecdsa-sha2-", "");

/** How many hosts sign in with this key of the list. */
export const usageCount = (key: SshKey, hosts: readonly Host[]) =>
  hosts.filter((h) => h.auth.kind === "key" && h.auth.keyId === key.id).length;

export function usageText(count: number): string {
  if (count === 0) return "sin usar";
  return count === 1 ? "1 host" : `${count} hosts`;
}

/** The last segment of a path, split at "/" or "\". */
export const fileName = (path: string) => path.split(/[/\\]/).pop() ?? "";
