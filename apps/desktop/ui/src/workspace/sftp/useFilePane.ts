// The state of one pane of the file browser: its folder, the listing, the selection, and
// the listing of a new folder.

import { useCallback, useMemo, useRef, useState } from "react";
import { normalizeError } from "../../api/errors";
import type { FileEntry } from "../../api/types";

export interface PaneState {
  path: string;
  entries: FileEntry[];
  loading: boolean;
  error: string | null;
  /** Entry paths in the order they were selected. */
  selected: ReadonlySet<string>;
}

export interface FilePane {
  state: PaneState;
  /** The latest state, for steps that run after an await. */
  current(): PaneState;
  /** Lists a folder; on failure the previous folder and rows stay under the error. */
  list(path: string): Promise<void>;
  /** Plain click: this entry alone; with toggle (Cmd or Ctrl): added or removed. */
  select(path: string, toggle: boolean): void;
}

const initialPane: PaneState = { path: "", entries: [], loading: true, error: null, selected: new Set() };

export function useFilePane(read: (path: string) => Promise<FileEntry[]>): FilePane {
  const [state, setState] = useState<PaneState>(initialPane);
  const latest = useRef(state);
  latest.current = state;
  const reader = useRef(read);
  reader.current = read;
  // Only the newest listing may land: an older answer arriving late would show the wrong folder.
  const newest = useRef(0);

  const list = useCallback(async (path: string) => {
    const request = ++newest.current;
    setState((s) => ({ ...s, loading: true, error: null }));
    try {
      const entries = await reader.current(path);
      if (request === newest.current) setState({ path, entries, loading: false, error: null, selected: new Set() });
    } catch (failure) {
      const { message } = normalizeError(failure);
      if (request === newest.current) setState((s) => ({ ...s, loading: false, error: message }));
    }
  }, []);

  const select = useCallback((path: string, toggle: boolean) => {
    setState((s) => {
      if (!toggle) return { ...s, selected: new Set([path]) };
      const selected = new Set(s.selected);
      if (!selected.delete(path)) selected.add(path);
      return { ...s, selected };
    });
  }, []);

  return useMemo(() => ({ state, current: () => latest.current, list, select }), [state, list, select]);
}

/** The selected entries in listing order. */
export function selectedEntries(state: PaneState): FileEntry[] {
  return state.entries.filter((e) => state.selected.has(e.path));
}
