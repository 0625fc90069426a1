import { useEffect, useRef } from "react";
import { isNative } from "../bridge";
import type { MenuAction } from "./frameActions";
import { isMac } from "./platform";

// Ctrl+Shift keys of the menu actions where the platform key is Ctrl (by physical key).
const CTRL_SHIFT_KEYS: Record<string, MenuAction> = {
  KeyK: "palette",
  KeyT: "new-local",
  KeyW: "close-tab",
  KeyF: "find",
  KeyD: "split",
  KeyN: "new-host",
};

export interface ShortcutHandlers {
  /** 0 shows the home view, n the n-th session tab. */
  showView(index: number): void;
  perform(action: MenuAction): void;
}

/** One capture-phase key handler on the window, ahead of every element (the terminal too). */
export function useShortcuts(handlers: ShortcutHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const platformKey = isMac ? e.metaKey : e.ctrlKey;
      if (!platformKey) return;

      // A handled key reaches nothing else: Ctrl+3 would otherwise also reach the
      // focused terminal as a control byte (ESC), with or without a tab 3.
      const digit = /^Digit([1-9])$/.exec(e.code);
      if (digit) {
        e.preventDefault();
        e.stopPropagation();
        latest.current.showView(Number(digit[1]) - 1);
        return;
      }

      const action = !isMac && e.shiftKey ? CTRL_SHIFT_KEYS[e.code] : undefined;
      if (action === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      // Inside the window shell the menu's own accelerator already announced this key
      // as a "menu" event: acting here too would do it twice.
      if (!isNative()) latest.current.perform(action);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
