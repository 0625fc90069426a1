// The listing of one pane: a table with a sticky header whose rows exist only while they
// are in view (or close to it), so a folder of a hundred thousand entries costs the page
// what one screenful does. Rows above and below the window are stood in for by two spacer
// rows of their height, which keeps the columns, the scroll height and the scroll bar true.

import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useLayoutEffect, useRef, useState, type CSSProperties, type DragEvent, type MouseEvent, type ReactNode, type Ref } from "react";
import type { FileEntry } from "../../api/types";
import { formatBytes, Icon, useStableActions } from "../../kit";
import { formatModified } from "./paths";

/** The height of every row (px), given to sftp.css; as all rows have it, none is measured. */
const ROW_HEIGHT = 30;
/** Rows built beyond each edge of the view, so a wheel turn or a key never shows a gap. */
const OVERSCAN = 12;

export interface RowActions {
  select(path: string, toggle: boolean): void;
  open(entry: FileEntry): void;
  menu(event: MouseEvent, entry: FileEntry): void;
  dragStart(event: DragEvent, entry: FileEntry): void;
}

export interface FileTableProps {
  /** The folder listed: a new one starts at the top. */
  path: string;
  entries: readonly FileEntry[];
  selected: ReadonlySet<string>;
  /** A listing is on its way (the rows shown are the previous folder's). */
  loading: boolean;
  /** Whether the loading line sweeps over the table (not under a connection error). */
  sweep: boolean;
  /** Rows above the entries: an error with its retry, "Carpeta vacía". */
  messages: ReactNode;
  actions: RowActions;
}

export function FileTable({ path, entries, selected, loading, sweep, messages, actions }: FileTableProps) {
  const wrap = useRef<HTMLDivElement>(null);
  const topSpacer = useRef<HTMLTableRowElement>(null);
  // Where the first entry row begins below the table's top: the header and any message rows.
  const [rowsTop, setRowsTop] = useState(0);

  // The handlers change with every render of the pane; the rows keep one object that
  // calls the newest, so that scrolling rebuilds only the rows that come into view.
  const rowActions = useStableActions(actions);

  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => wrap.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    scrollMargin: rowsTop,
  });

  useLayoutEffect(() => {
    const top = topSpacer.current?.offsetTop ?? 0;
    if (top !== rowsTop) setRowsTop(top);
  });

  // A new folder is shown from its first entry; the same folder listed again stays put.
  useLayoutEffect(() => {
    if (wrap.current) wrap.current.scrollTop = 0;
  }, [path]);

  const items = virtualizer.getVirtualItems();
  const above = items.length > 0 ? items[0].start - rowsTop : 0;
  const below = items.length > 0 ? virtualizer.getTotalSize() - (items[items.length - 1].end - rowsTop) : 0;

  return (
    <div className="sftp-table-wrap" ref={wrap} style={{ "--sftp-row-height": `${ROW_HEIGHT}px` } as CSSProperties}>
      {sweep ? <div className="sftp-loading" /> : null}
      <table className="sftp-table" aria-busy={loading}>
        <colgroup>
          <col />
          <col className="sftp-col-size" />
          <col className="sftp-col-modified" />
          <col className="sftp-col-perms" />
        </colgroup>
        <thead>
          <tr>
            <th>Nombre</th>
            <th className="sftp-size">Tamaño</th>
            <th>Modificado</th>
            <th>Permisos</th>
          </tr>
        </thead>
        <tbody>
          {messages}
          <Spacer height={above} row={topSpacer} />
          {items.map((item) => {
            const entry = entries[item.index];
            return <FileRow key={entry.path} entry={entry} selected={selected.has(entry.path)} actions={rowActions} />;
          })}
          <Spacer height={below} />
        </tbody>
      </table>
    </div>
  );
}

/** Stands in for the rows outside the window. */
function Spacer({ height, row }: { height: number; row?: Ref<HTMLTableRowElement> }) {
  return (
    <tr ref={row} className="sftp-spacer" aria-hidden="true" style={{ height }}>
      <td colSpan={4} />
    </tr>
  );
}

const FileRow = memo(function FileRow({ entry, selected, actions }: { entry: FileEntry; selected: boolean; actions: RowActions }) {
  return (
    <tr
      className={selected ? "sftp-row sftp-row-selected" : "sftp-row"}
      aria-selected={selected}
      draggable
      onClick={(e) => actions.select(entry.path, e.metaKey || e.ctrlKey)}
      onDoubleClick={() => actions.open(entry)}
      onContextMenu={(e) => actions.menu(e, entry)}
      onDragStart={(e) => actions.dragStart(e, entry)}
    >
      <td className="sftp-name" title={entry.name}>
        <Icon name={entry.isDir ? "folder" : "file"} size={15} className={entry.isDir ? "sftp-icon-dir" : "sftp-icon-file"} />
        <span>{entry.name}</span>
      </td>
      <td className="sftp-size">{entry.isDir ? "—" : formatBytes(entry.size)}</td>
      <td className="sftp-modified">{formatModified(entry.modified)}</td>
      <td className="sftp-perms mono">{entry.permissions ?? ""}</td>
    </tr>
  );
});
