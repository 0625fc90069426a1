import { useEffect, useImperativeHandle, useRef, type Ref } from "react";
import type { TerminalTarget } from "../../frame/tabs";
import { useAppData } from "../../store/AppData";
import { PaneController, type PaneHostElement, type PaneStatus } from "./paneController";

/** What a pane offers its tab. */
export interface PaneHandle {
  send(text: string): void;
  focus(): void;
  findNext(term: string): boolean;
  findPrevious(term: string): boolean;
  clearSearch(): void;
}

export interface TerminalPaneProps {
  target: TerminalTarget;
  visible: boolean;
  onStatus: (status: PaneStatus) => void;
  onFocus: () => void;
  onInput: (text: string) => void;
  ref?: Ref<PaneHandle>;
}

/** A terminal widget bound to one back-end session; it lives as long as it is mounted. */
export function TerminalPane({ target, visible, onStatus, onFocus, onInput, ref }: TerminalPaneProps) {
  const store = useAppData();
  const host = useRef<PaneHostElement>(null);
  const controller = useRef<PaneController | null>(null);
  const latest = useRef({ store, onStatus, onFocus, onInput });
  latest.current = { store, onStatus, onFocus, onInput };

  useEffect(() => {
    const pane = new PaneController(host.current!, target, store.settings, store.resolvedTheme, () => latest.current);
    controller.current = pane;
    return () => pane.dispose();
    // A pane is bound to its one target for its whole life.
  }, []);

  useEffect(() => {
    const pane = controller.current!;
    if (!visible) {
      pane.hidden();
      return;
    }
    void pane.start(latest.current.store.settings);
    pane.shown();
  }, [visible]);

  const firstPreferences = useRef(true);
  useEffect(() => {
    if (firstPreferences.current) {
      firstPreferences.current = false;
      return;
    }
    controller.current?.setPreferences(store.settings, store.resolvedTheme);
  }, [store.settings, store.resolvedTheme]);

  useImperativeHandle(
    ref,
    () => ({
      send: (text) => controller.current?.send(text),
      focus: () => controller.current?.focus(),
      findNext: (term) => controller.current?.findNext(term) ?? false,
      findPrevious: (term) => controller.current?.findPrevious(term) ?? false,
      clearSearch: () => controller.current?.clearSearch(),
    }),
    [],
  );

  return <div ref={host} className="pane-host selectable" />;
}
