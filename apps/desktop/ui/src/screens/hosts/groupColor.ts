// The host library's group colours; the frame colours a host's tabs with them too.
export const groupPalette = ["#4C8DDB", "#E8853D", "#E3C14B", "#5DB56E", "#9C7FD6", "#DB5A4E", "#4FB7C1"];
export const UNGROUPED_COLOR = "#8E979C";

export function groupColor(group: string | null | undefined): string {
  if (!group) return UNGROUPED_COLOR;
  let hash = 0;
  for (const ch of group.toLowerCase()) hash = (hash * 31 + ch.codePointAt(0)!) >>> 0;
  return groupPalette[hash % groupPalette.length];
}
