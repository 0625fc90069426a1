import type { IconName } from "../kit";

export interface PaletteEntry {
  id: string;
  label: string;
  detail?: string;
  icon: IconName;
  group: string;
  action: () => void;
}

export const MAX_SHOWN = 40;
const QUICK_SCORE = 1000;
const DETAIL_WEIGHT = 0.8;

/** 1 for an empty query; 100 minus the position of a substring match; 10 for letters in order; else 0. */
export function fuzzyScore(text: string, query: string): number {
  const t = text.toLowerCase();
  const q = query.toLowerCase();
  if (q === "") return 1;
  const at = t.indexOf(q);
  if (at >= 0) return 100 - at;
  let from = 0;
  for (const ch of q) {
    const found = t.indexOf(ch, from);
    if (found < 0) return 0;
    from = found + ch.length;
  }
  return 10;
}

function score(entry: PaletteEntry, query: string): number {
  if (entry.id === "quick") return QUICK_SCORE;
  const label = fuzzyScore(entry.label, query);
  return entry.detail === undefined ? label : Math.max(label, DETAIL_WEIGHT * fuzzyScore(entry.detail, query));
}

/** Entries that match, best first (build order among equals), at most 40. */
export function rankEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  return entries
    .map((entry, index) => ({ entry, index, score: score(entry, query) }))
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, MAX_SHOWN)
    .map((s) => s.entry);
}
