// An SFTP session tab: this computer on the left, one host on the right over an SFTP
// session of its own, copies between them with live progress, and folder, rename and
// delete on either side. The tab stays mounted while hidden, so copies go on.

import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { ConnRequest, FileEntry } from "../../api/types";
import type { TabStatus } from "../../frame/tabs";
import { useContextMenu, type ContextMenuItem } from "../../kit";
import { useAppData } from "../../store/AppData";
import { FilePane, type DragData, type Side } from "./FilePane";
import { remoteJoin, remoteParent } from "./paths";
import { TransferList } from "./TransferList";
import { selectedEntries, useFilePane } from "./useFilePane";
import { useTransfers } from "./useTransfers";
import "./sftp.css";

export interface SftpTabProps {
  request: ConnRequest;
  label: string;
  active: boolean;
  onStatus: (status: TabStatus) => void;
}

/** The file operations of one side; local paths are joined and split by the back end. */
interface SideOps {
  join(dir: string, name: string): Promise<string>;
  parent(path: string): Promise<string>;
  mkdir(path: string): Promise<unknown>;
  rename(from: string, to: string): Promise<unknown>;
  remove(path: string, isDir: boolean): Promise<unknown>;
}

const localOps: SideOps = {
  join: ApiClient.localJoin,
  // At the top the pane stays where it is.
  parent: async (path) => (await ApiClient.localParent(path)) ?? path,
  mkdir: ApiClient.localMkdir,
  rename: ApiClient.localRename,
  remove: ApiClient.localRemove,
};

const CANCELLED = "Conexión cancelada.";

const other = (side: Side): Side => (side === "local" ? "remote" : "local");

export function SftpTab({ request, label, active, onStatus }: SftpTabProps) {
  const { withConnection, confirm, askText, notify } = useAppData();
  // The ref serves the steps that run right after connecting; the state draws the panes.
  const session = useRef<string | null>(null);
  const [sftpId, setSftpId] = useState<string | null>(null);
  const [connectionError, setConnectionError] = useState<string | null>(null);
  const sessionId = () => session.current ?? "";

  const local = useFilePane(ApiClient.localList);
  const remote = useFilePane((path) => ApiClient.sftpList(sessionId(), path));
  const panes = { local, remote };
  const transfers = useTransfers();
  const menu = useContextMenu();

  const remoteOps = useMemo<SideOps>(
    () => ({
      join: async (dir, name) => remoteJoin(dir, name),
      parent: async (path) => remoteParent(path),
      mkdir: (path) => ApiClient.sftpMkdir(sessionId(), path),
      rename: (from, to) => ApiClient.sftpRename(sessionId(), from, to),
      remove: (path, isDir) => ApiClient.sftpRemove(sessionId(), path, isDir),
    }),
    [],
  );
  const ops: Record<Side, SideOps> = { local: localOps, remote: remoteOps };

  const report = useRef(onStatus);
  report.current = onStatus;
  const closed = useRef(false);

  const connect = async () => {
    setConnectionError(null);
    report.current("connecting");
    try {
      const opened = await withConnection(request, label, (req, onEvent) => ApiClient.sftpOpen(req, onEvent));
      if (closed.current) {
        if (opened !== null) void ApiClient.sftpClose(opened.sftpId);
        return;
      }
      if (opened === null) {
        setConnectionError(CANCELLED);
        report.current("closed");
        return;
      }
      session.current = opened.sftpId;
      setSftpId(opened.sftpId);
      report.current("connected");
      void remote.list(opened.home);
    } catch (failure) {
      if (closed.current) return;
      setConnectionError(normalizeError(failure).message);
      report.current("closed");
    }
  };

  // Once per tab: the request and label of a tab never change.
  useEffect(() => {
    void connect();
    // A missing home folder leaves the local pane loading; the failure reaches the global error hook.
    void ApiClient.localHome().then((home) => local.list(home));
    return () => {
      closed.current = true;
      // Not awaited: a running copy keeps the back end's session until it ends.
      if (session.current !== null) void ApiClient.sftpClose(session.current);
    };
  }, []);

  const copy = async (from: Side, entries: FileEntry[]) => {
    const id = session.current;
    if (id === null || entries.length === 0) return;
    const dest = panes[other(from)];
    const present = new Set(dest.current().entries.map((e) => e.name));
    const clashes = entries.filter((e) => present.has(e.name)).map((e) => e.name);
    if (clashes.length > 0) {
      const replace = await confirm("Reemplazar archivos", `Ya existe en el destino: ${clashes.join(", ")}. Se sobrescribirá.`, "Reemplazar", true);
      if (!replace) return;
    }
    // The folder the user copied into, even should the pane move on meanwhile.
    const dir = dest.current().path;
    for (const entry of entries) {
      // A closed tab has no session left to copy the rest with.
      if (closed.current) return;
      await transfers.run(entry.name, from === "local" ? "up" : "down", entry.isDir ? 0 : entry.size, (onProgress) =>
        from === "local"
          ? ApiClient.sftpUpload(id, entry.path, dir, onProgress)
          : ApiClient.sftpDownload(id, entry.path, entry.isDir, dir, onProgress),
      );
    }
    if (!closed.current) void dest.list(dest.current().path);
  };

  const newFolder = async (side: Side) => {
    const name = await askText("Nueva carpeta", "Nombre", "", "Crear");
    if (name === null) return;
    const pane = panes[side];
    try {
      await ops[side].mkdir(await ops[side].join(pane.current().path, name));
      void pane.list(pane.current().path);
    } catch (failure) {
      notify(normalizeError(failure).message, "error");
    }
  };

  const rename = async (side: Side, entry: FileEntry) => {
    const name = await askText(`Renombrar ${entry.name}`, "Nombre nuevo", entry.name, "Renombrar");
    if (name === null || name === entry.name) return;
    const pane = panes[side];
    try {
      await ops[side].rename(entry.path, await ops[side].join(pane.current().path, name));
      void pane.list(pane.current().path);
    } catch (failure) {
      notify(normalizeError(failure).message, "error");
    }
  };

  const remove = async (side: Side, entries: FileEntry[]) => {
    const subject = entries.length === 1 ? entries[0].name : `${entries.length} elementos`;
    const place = side === "remote" ? `del servidor ${label}` : "de este equipo";
    const message = `Se borrará ${place}, incluido el contenido de las carpetas. No se puede deshacer.`;
    if (!(await confirm(`Eliminar ${subject}`, message, "Eliminar", true))) return;
    try {
      for (const entry of entries) await ops[side].remove(entry.path, entry.isDir);
    } catch (failure) {
      notify(normalizeError(failure).message, "error");
    }
    const pane = panes[side];
    void pane.list(pane.current().path);
  };

  const up = async (side: Side) => {
    const pane = panes[side];
    await pane.list(await ops[side].parent(pane.current().path));
  };

  const rowMenu = (side: Side, event: MouseEvent, entry: FileEntry) => {
    const state = panes[side].state;
    const targets = state.selected.has(entry.path) ? selectedEntries(state) : [entry];
    const items: ContextMenuItem[] = [];
    if (entry.isDir) items.push({ label: "Abrir", icon: "folder", onSelect: () => void panes[side].list(entry.path) });
    items.push({
      label: side === "remote" ? "Descargar" : "Subir al servidor",
      icon: side === "remote" ? "download" : "upload",
      disabled: sftpId === null,
      onSelect: () => void copy(side, targets),
    });
    items.push({ label: "Renombrar", icon: "pencil", onSelect: () => void rename(side, entry) });
    items.push({ label: "Eliminar", icon: "trash", danger: true, onSelect: () => void remove(side, targets) });
    menu.open(event, items);
  };

  const drop = (side: Side, data: DragData) => {
    if (data.from === side) return;
    const source = panes[data.from].current();
    const dragged = new Set(data.paths);
    void copy(data.from, source.entries.filter((e) => dragged.has(e.path)));
  };

  const paneProps = (side: Side) => ({
    side,
    state: panes[side].state,
    canCopy: sftpId !== null,
    onList: (path: string) => void panes[side].list(path),
    onUp: () => void up(side),
    onNewFolder: () => void newFolder(side),
    onCopySelection: () => void copy(side, selectedEntries(panes[side].state)),
    onSelect: panes[side].select,
    onRowMenu: (event: MouseEvent, entry: FileEntry) => rowMenu(side, event, entry),
    onDrop: (data: DragData) => drop(side, data),
  });

  return (
    <div className="session-view sftp-tab" hidden={!active}>
      <div className="sftp-panes">
        <FilePane {...paneProps("local")} title="Este equipo" usable />
        <FilePane
          {...paneProps("remote")}
          title={label}
          usable={sftpId !== null}
          connectionError={connectionError}
          onRetry={() => void connect()}
        />
      </div>
      {transfers.list.length > 0 ? <TransferList transfers={transfers.list} onClearFinished={transfers.clearFinished} /> : null}
      {menu.element}
    </div>
  );
}
