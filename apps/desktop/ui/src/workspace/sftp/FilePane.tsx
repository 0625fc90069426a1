// One pane of the file browser: header with its tools, the path bar, and the listing.

import { useEffect, useId, useState, type DragEvent, type MouseEvent } from "react";
import type { FileEntry } from "../../api/types";
import { Button, Icon, IconButton } from "../../kit";
import { FileTable, type RowActions } from "./FileTable";
import type { PaneState } from "./useFilePane";

export type Side = "local" | "remote";

/** What a dragged row carries between the panes. */
export const DRAG_TYPE = "application/x-kelo-files";

export interface DragData {
  from: Side;
  paths: string[];
}

export interface FilePaneProps {
  side: Side;
  title: string;
  state: PaneState;
  /** The remote pane works only with a session; the local one always. */
  usable: boolean;
  /** Copies need a session. */
  canCopy: boolean;
  connectionError?: string | null;
  onRetry?: () => void;
  onList: (path: string) => void;
  onUp: () => void;
  onNewFolder: () => void;
  onCopySelection: () => void;
  onSelect: (path: string, toggle: boolean) => void;
  onRowMenu: (event: MouseEvent, entry: FileEntry) => void;
  onDrop: (data: DragData) => void;
}

const copyButton = {
  remote: { text: "Descargar", tooltip: "Descargar a este equipo", icon: "arrowLeft" },
  local: { text: "Subir", tooltip: "Subir al servidor", icon: "arrowRight" },
} as const;

/** The drag's own data, or null for anything else (files from outside the page, bad text). */
function readDrag(event: DragEvent): DragData | null {
  const raw = event.dataTransfer.getData(DRAG_TYPE);
  if (!raw) return null;
  try {
    const data = JSON.parse(raw) as DragData;
    return (data.from === "local" || data.from === "remote") && Array.isArray(data.paths) ? data : null;
  } catch {
    return null;
  }
}

export function FilePane(props: FilePaneProps) {
  const { side, title, state, usable, canCopy, connectionError, onRetry, onList, onRowMenu, onDrop } = props;
  const titleId = useId();
  const selectedCount = state.selected.size;
  const button = copyButton[side];
  const showConnectionError = side === "remote" && Boolean(connectionError);

  const [typed, setTyped] = useState(state.path);
  // Every new listing puts its folder back in the path bar.
  useEffect(() => setTyped(state.path), [state.path, state.entries]);

  const rowActions: RowActions = {
    select: props.onSelect,
    open: (entry) => entry.isDir && onList(entry.path),
    menu: onRowMenu,
    dragStart: (event, entry) => {
      const paths = state.selected.has(entry.path) ? [...state.selected] : [entry.path];
      event.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ from: side, paths } satisfies DragData));
      event.dataTransfer.effectAllowed = "copy";
    },
  };

  const drop = (event: DragEvent) => {
    // Always taken, so a file dropped from outside never opens in the window.
    event.preventDefault();
    const data = readDrag(event);
    if (data !== null) onDrop(data);
  };

  return (
    <section
      className={`sftp-pane sftp-pane-${side}`}
      aria-labelledby={titleId}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
      }}
      onDrop={drop}
    >
      <header className="sftp-pane-head">
        <Icon name={side === "remote" ? "server" : "terminal"} />
        <h2 id={titleId} className="sftp-pane-title" title={title}>{title}</h2>
        <IconButton label="Subir un nivel" disabled={!usable} onClick={props.onUp}>
          <Icon name="up" />
        </IconButton>
        <IconButton label="Recargar" disabled={!usable} onClick={() => onList(state.path)}>
          <Icon name="refresh" />
        </IconButton>
        <IconButton label="Nueva carpeta" disabled={!usable} onClick={props.onNewFolder}>
          <Icon name="plus" />
        </IconButton>
        <Button small title={button.tooltip} disabled={!canCopy || selectedCount === 0} onClick={props.onCopySelection}>
          <Icon name={button.icon} size={14} />
          {button.text}
          {selectedCount > 1 ? ` (${selectedCount})` : null}
        </Button>
      </header>

      <form
        className="sftp-path"
        onSubmit={(e) => {
          e.preventDefault();
          onList(typed);
        }}
      >
        <input
          className="input mono"
          aria-label="Ruta"
          spellCheck={false}
          autoComplete="off"
          disabled={!usable}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
      </form>

      <FileTable
        path={state.path}
        entries={state.entries}
        selected={state.selected}
        loading={state.loading}
        sweep={state.loading && !showConnectionError}
        actions={rowActions}
        messages={
          <>
            {showConnectionError ? (
              <tr className="sftp-message sftp-message-error">
                <td colSpan={4} role="alert">
                  {connectionError}{" "}
                  <button type="button" className="link-btn" onClick={onRetry}>
                    Reintentar
                  </button>
                </td>
              </tr>
            ) : null}
            {state.error !== null ? (
              <tr className="sftp-message sftp-message-error">
                <td colSpan={4} role="alert">{state.error}</td>
              </tr>
            ) : null}
            {state.error === null && !state.loading && state.entries.length === 0 && !showConnectionError ? (
              <tr className="sftp-message">
                <td colSpan={4}>Carpeta vacía</td>
              </tr>
            ) : null}
          </>
        }
      />
    </section>
  );
}
