/** The frame's actions that the native menu and the keyboard shortcuts name. */
export type MenuAction = "palette" | "new-local" | "new-host" | "settings" | "close-tab" | "find" | "split";

export const menuActions: readonly MenuAction[] = ["palette", "new-local", "new-host", "settings", "close-tab", "find", "split"];

export function isMenuAction(id: unknown): id is MenuAction {
  return typeof id === "string" && (menuActions as readonly string[]).includes(id);
}
