// The hosts shown, as a grid of cards or a list of rows, built only where the screen
// scrolls into view: a library of thousands of hosts costs what one screenful does.
// The grid is laid out in lines of as many cards as fit; each line is placed at its
// measured offset inside a box as tall as all of them.

import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type FocusEvent, type RefObject } from "react";
import type { Host } from "../../api/types";
import { HostCard, type HostActions } from "./HostCard";

/** Space between cards and between lines of the grid (px). */
const GAP = 10;
/** The narrowest a grid card may be (px); the lines hold as many as fit, like an auto-filled grid. */
const MIN_CARD_WIDTH = 258;
/** A line's height (px) until it is measured, as hosts.css draws them: a grid card, a list row with its rule. */
const CARD_HEIGHT = 66;
const ROW_HEIGHT = 53;
/** Lines built beyond each edge of the view (a line is 76 px), so a wheel turn never shows a gap. */
const OVERSCAN = 2;

export interface HostGridProps {
  hosts: readonly Host[];
  list: boolean;
  connectedHostIds: ReadonlySet<string>;
  actions: HostActions;
  /** The element that scrolls the screen. */
  scroller: RefObject<HTMLElement | null>;
}

export function HostGrid({ hosts, list, connectedHostIds, actions, scroller }: HostGridProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  // Where the box begins inside the scrolled content: below the breadcrumb, the groups and the heading.
  const [top, setTop] = useState(0);
  // The line holding the focus stays built while it is scrolled away, so the keyboard keeps its place.
  const focusedLine = useRef<number | null>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    // A hidden screen measures 0: keep the lines it had.
    const measure = (w: number) => w > 0 && setWidth(w);
    // Before the first paint, so that the first frame already has its lines.
    measure(el.clientWidth);
    const observer = new ResizeObserver(([entry]) => measure(entry.contentRect.width));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    const view = scroller.current;
    if (!el || !view) return;
    const at = el.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
    if (Math.abs(at - top) >= 1) setTop(at);
  });

  const columns = list ? 1 : Math.max(1, Math.floor((width + GAP) / (MIN_CARD_WIDTH + GAP)));
  const lines = Math.ceil(hosts.length / columns);

  const keepFocused = useCallback((range: Range) => {
    const shown = defaultRangeExtractor(range);
    const focused = focusedLine.current;
    if (focused === null || focused >= range.count || shown.includes(focused)) return shown;
    return [...shown, focused].sort((a, b) => a - b);
  }, []);

  const virtualizer = useVirtualizer({
    count: lines,
    getScrollElement: () => scroller.current,
    estimateSize: () => (list ? ROW_HEIGHT : CARD_HEIGHT),
    gap: list ? 0 : GAP,
    overscan: OVERSCAN,
    scrollMargin: top,
    rangeExtractor: keepFocused,
  });

  const lineOf = (target: EventTarget) => {
    const index = (target as Element).closest?.("[data-index]")?.getAttribute("data-index");
    return index == null ? null : Number(index);
  };
  const onFocus = (e: FocusEvent) => {
    focusedLine.current = lineOf(e.target);
  };
  const onBlur = (e: FocusEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) focusedLine.current = null;
  };

  return (
    <div
      ref={box}
      className={list ? "host-list" : "host-grid"}
      style={{ height: virtualizer.getTotalSize(), "--host-columns": columns, "--host-gap": `${GAP}px` } as CSSProperties}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {virtualizer.getVirtualItems().map((line) => (
        <div
          key={line.key}
          ref={virtualizer.measureElement}
          data-index={line.index}
          className="host-line"
          style={{ transform: `translateY(${line.start - top}px)` }}
        >
          {/* A card is known by its place in the line: when a search narrows the screen, the cards
              in view take their new hosts' texts instead of being built again. */}
          {hosts.slice(line.index * columns, (line.index + 1) * columns).map((host, i) => (
            <HostCard key={i} host={host} list={list} connected={connectedHostIds.has(host.id)} actions={actions} />
          ))}
        </div>
      ))}
    </div>
  );
}
