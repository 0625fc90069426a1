/** macOS uses Cmd and keeps room for its window buttons; everything else uses Ctrl (and Ctrl+Shift). */
export const isMac = navigator.userAgent.includes("Mac");

export const shortcutLabels = {
  newLocal: isMac ? "⌘T" : "Ctrl+Shift+T",
  palette: isMac ? "⌘K" : "Ctrl+Shift+K",
  find: isMac ? "⌘F" : "Ctrl+Shift+F",
};
