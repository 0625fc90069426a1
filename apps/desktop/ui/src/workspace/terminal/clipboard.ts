// Copy and paste of a terminal pane: Ctrl+Shift+C/V elsewhere than macOS, copy on
// select, and the right-click paste. Clipboard failures are left to the global error
// hook (unhandled rejections), never shown in the pane.

import type { Terminal } from "@xterm/xterm";
import { readClipboardText, writeClipboardText } from "../../bridge";

/** A click leaves an empty selection behind: that never replaces what the clipboard holds. */
function copySelection(term: Terminal): void {
  const text = term.getSelection();
  if (text !== "") void writeClipboardText(text);
}

function pasteClipboard(term: Terminal): void {
  void readClipboardText().then((text) => term.paste(text));
}

/**
 * The key filter of the widget: true lets the key reach the terminal. Ctrl+Shift+C with a
 * selection copies, Ctrl+Shift+V pastes; neither reaches the terminal nor the browser's
 * own handling. On macOS no key is taken (the menu's Cmd keys copy and paste there).
 */
export function clipboardKeyFilter(term: Terminal, isMac: boolean): (e: KeyboardEvent) => boolean {
  return (e) => {
    if (isMac || !e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return true;
    const copy = e.code === "KeyC" && term.hasSelection();
    const paste = e.code === "KeyV";
    if (!copy && !paste) return true;
    e.preventDefault();
    if (e.type === "keydown") {
      if (copy) copySelection(term);
      else pasteClipboard(term);
    }
    return false;
  };
}

/** With copy on select, every non-empty selection goes to the clipboard. */
export function copyOnSelect(term: Terminal, enabled: () => boolean): () => void {
  return () => {
    if (enabled() && term.hasSelection()) copySelection(term);
  };
}

/**
 * Right click with right-click paste on: no context menu; copies and clears a selection,
 * else pastes. With it off the widget selects the word under the pointer itself.
 */
export function rightClickPaste(term: Terminal, enabled: () => boolean): (e: MouseEvent) => void {
  return (e) => {
    if (!enabled()) return;
    e.preventDefault();
    e.stopPropagation();
    if (term.hasSelection()) {
      copySelection(term);
      term.clearSelection();
    } else {
      pasteClipboard(term);
    }
  };
}
