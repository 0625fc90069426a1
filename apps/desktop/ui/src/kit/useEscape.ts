import { useEffect, useRef } from "react";

/** The layers Escape closes, in their stacking order from the bottom. */
export type EscapeLayer = "drawer" | "menu" | "palette" | "dialog";

const LEVEL: Record<EscapeLayer, number> = { drawer: 10, menu: 30, palette: 35, dialog: 40 };

interface Entry {
  level: number;
  order: number;
  callback: { current: () => void };
}

const shown: Entry[] = [];
let opened = 0;

/** The topmost shown layer: the highest one, and of equals the one shown last. */
function topmost(): Entry | undefined {
  let top: Entry | undefined;
  for (const entry of shown) {
    if (!top || entry.level > top.level || (entry.level === top.level && entry.order > top.order)) top = entry;
  }
  return top;
}

function onKeyDown(e: KeyboardEvent) {
  if (e.key === "Escape") topmost()?.callback.current();
}

/**
 * While the component is shown, an Escape press on the window calls the callback when
 * its layer is the topmost one shown: a dialog over a drawer answers only the dialog.
 */
export function useEscape(callback: () => void, layer: EscapeLayer): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    const entry: Entry = { level: LEVEL[layer], order: ++opened, callback: latest };
    if (shown.length === 0) window.addEventListener("keydown", onKeyDown);
    shown.push(entry);
    return () => {
      shown.splice(shown.indexOf(entry), 1);
      if (shown.length === 0) window.removeEventListener("keydown", onKeyDown);
    };
  }, [layer]);
}
