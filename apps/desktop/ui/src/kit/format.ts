import { writeClipboardText } from "../bridge";

const dateFormat = new Intl.DateTimeFormat("es", { day: "numeric", month: "short", year: "numeric" });

/** "—" for a missing or zero time, else the Spanish short date. */
export function formatDate(ms: number | null | undefined): string {
  if (!ms) return "—";
  return dateFormat.format(new Date(ms));
}

const UNITS = ["KB", "MB", "GB", "TB"];

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${UNITS[unit]}`;
}

/** Writes the text to the clipboard; false when the clipboard refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await writeClipboardText(text);
    return true;
  } catch {
    return false;
  }
}
