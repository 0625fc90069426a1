// The home section "Hosts": quick connect, groups, the saved hosts as a grid or a list,
// and the actions on one host.

import { useMemo, useRef, useState, type FormEvent, type MouseEvent as ReactMouseEvent, type CSSProperties } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import { formatTarget, parseQuickTarget } from "../../api/target";
import type { Host, QuickTarget } from "../../api/types";
import { Button, EmptyPanel, Icon, Segmented, useContextMenu, useStableActions, type ContextMenuItem } from "../../kit";
import { useAppData } from "../../store/AppData";
import { groupColor } from "./groupColor";
import type { HostActions } from "./HostCard";
import { HostGrid } from "./HostGrid";
import { hostGroups, importSummaryText, searchText, sectionHeading, shownHosts, sortHosts } from "./hostList";

export interface HostsScreenProps {
  connectedHostIds: ReadonlySet<string>;
  onConnect: (host: Host) => void;
  onSftp: (host: Host) => void;
  onQuickConnect: (target: QuickTarget) => void;
  onEdit: (host: Host | null) => void;
  onInstallKey: (host: Host) => void;
}

/** Where the "more ways to add hosts" menu opens, from the toggle's bottom-right corner. */
const ADD_MENU_OFFSET = { left: 232, down: 6 };

const viewOptions = [
  { value: "grid" as const, label: "Cuadrícula", icon: "grid" as const },
  { value: "list" as const, label: "Lista", icon: "list" as const },
];

export function HostsScreen({ connectedHostIds, onConnect, onSftp, onQuickConnect, onEdit, onInstallKey }: HostsScreenProps) {
  const store = useAppData();
  const { hosts, keys, settings, updateSettings, reload, notify, confirm } = store;
  const [query, setQuery] = useState("");
  const [openGroup, setOpenGroup] = useState<string | null>(null);
  const menu = useContextMenu();
  const quickInput = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);

  const sorted = useMemo(() => sortHosts(hosts, settings.hostsSort), [hosts, settings.hostsSort]);
  const groups = useMemo(() => hostGroups(hosts), [hosts]);
  const quick = useMemo(() => parseQuickTarget(query), [query]);
  const search = searchText(query);
  const shown = useMemo(() => shownHosts(sorted, search, quick, openGroup), [sorted, search, quick, openGroup]);

  const fail = (failure: unknown) => notify(normalizeError(failure).message, "error");

  const importConfig = async () => {
    try {
      const summary = await ApiClient.importSshConfig();
      await reload();
      notify(importSummaryText(summary));
    } catch (failure) {
      fail(failure);
    }
  };

  const duplicate = async (host: Host) => {
    try {
      const copy = await ApiClient.duplicateHost(host.id);
      await reload();
      notify(`Creado ${copy.label}.`);
    } catch (failure) {
      fail(failure);
    }
  };

  const remove = async (host: Host) => {
    const ok = await confirm(
      `Eliminar ${host.label}`,
      "Se borrarán el host, sus túneles y las credenciales guardadas en el llavero.",
      "Eliminar",
      true,
    );
    if (!ok) return;
    try {
      await ApiClient.deleteHost(host.id);
      await reload();
      notify(`${host.label} eliminado.`);
    } catch (failure) {
      fail(failure);
    }
  };

  const hostMenu = (host: Host): ContextMenuItem[] => [
    { label: "Conectar", icon: "terminal", onSelect: () => onConnect(host) },
    { label: "Abrir SFTP", icon: "folder", onSelect: () => onSftp(host) },
    { label: "Editar", icon: "pencil", onSelect: () => onEdit(host) },
    { label: "Duplicar", icon: "copy", onSelect: () => void duplicate(host) },
    { label: "Instalar llave del Keychain…", icon: "key", disabled: keys.length === 0, onSelect: () => onInstallKey(host) },
    { label: "Eliminar", icon: "trash", danger: true, onSelect: () => void remove(host) },
  ];

  // One object for every card, calling the newest handlers: a card is drawn again only when its host changes.
  const cardActions = useStableActions<HostActions>({
    connect: onConnect,
    sftp: onSftp,
    edit: onEdit,
    menu: (event, host) => menu.open(event, hostMenu(host)),
  });

  const openAddMenu = (e: ReactMouseEvent<HTMLButtonElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    menu.openAt(box.right - ADD_MENU_OFFSET.left, box.bottom + ADD_MENU_OFFSET.down, [
      { label: "Importar ~/.ssh/config", icon: "import", onSelect: () => void importConfig() },
      { label: "Conectar sin guardar…", icon: "bolt", onSelect: () => quickInput.current?.focus() },
    ]);
  };

  const submitQuick = (e: FormEvent) => {
    e.preventDefault();
    if (quick) onQuickConnect(quick);
    else if (shown.length === 1) onConnect(shown[0]);
  };

  const list = settings.hostsView === "list";
  const showGroups = search === "" && openGroup === null && groups.length > 0;
  const showHosts = shown.length > 0 || search !== "";

  return (
    <div className="screen hosts-screen">
      <div className="hosts-toolbar">
        <form className="search-field quick-bar" onSubmit={submitQuick}>
          <Icon name="search" size={15} />
          <input
            ref={quickInput}
            placeholder="Busca un host o conéctate: usuario@servidor:puerto"
            aria-label="Buscar hosts o conectar"
            spellCheck={false}
            autoCapitalize="off"
            autoCorrect="off"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {quick ? (
            <Button variant="primary" small type="submit" className="quick-connect">
              <Icon name="bolt" size={13} /> Conectar a {formatTarget(quick)}
            </Button>
          ) : null}
        </form>
        <div className="split-button">
          <Button variant="primary" onClick={() => onEdit(null)}>
            <Icon name="plus" /> Nuevo host
          </Button>
          <button type="button" className="btn btn-primary split-toggle" aria-label="Más formas de añadir hosts" title="Más formas de añadir hosts" onClick={openAddMenu}>
            <Icon name="chevronDown" size={14} />
          </button>
        </div>
        <Segmented label="Vista" options={viewOptions} value={settings.hostsView} onChange={(hostsView) => updateSettings({ hostsView })} />
        <select className="select" aria-label="Ordenar" value={settings.hostsSort} onChange={(e) => updateSettings({ hostsSort: e.target.value as "name" | "recent" })}>
          <option value="name">Por nombre</option>
          <option value="recent">Uso reciente</option>
        </select>
      </div>

      <div className="screen-body hosts-body" ref={body}>
        {openGroup !== null && search === "" ? (
          <nav className="breadcrumb" aria-label="Ruta">
            <button type="button" className="link-btn" onClick={() => setOpenGroup(null)}>Hosts</button>
            <Icon name="chevronRight" size={14} />
            <span>{openGroup}</span>
          </nav>
        ) : null}

        {hosts.length === 0 ? (
          <EmptyPanel icon="server" title="Tu primer servidor está a un clic">
            <p>Añade un host, importa tu ~/.ssh/config o escribe usuario@servidor arriba para conectarte sin guardarlo.</p>
            <div className="empty-actions">
              <Button variant="primary" onClick={() => onEdit(null)}>
                <Icon name="plus" /> Nuevo host
              </Button>
              <Button variant="secondary" onClick={() => void importConfig()}>
                <Icon name="import" /> Importar ~/.ssh/config
              </Button>
            </div>
          </EmptyPanel>
        ) : (
          <>
            {showGroups ? (
              <section className="hosts-section" aria-label="Grupos">
                <h2 className="section-heading">Grupos</h2>
                <div className="group-grid">
                  {groups.map((g) => (
                    <button key={g.name} type="button" className="group-card" onClick={() => setOpenGroup(g.name)}>
                      <span className="group-tile" style={{ "--group-color": groupColor(g.name) } as CSSProperties}>
                        <Icon name="folder" size={18} />
                      </span>
                      <span className="group-text">
                        <span className="group-name">{g.name}</span>
                        <span className="group-count">{g.count === 1 ? "1 host" : `${g.count} hosts`}</span>
                      </span>
                    </button>
                  ))}
                </div>
              </section>
            ) : null}

            {showHosts ? (
              <section className="hosts-section" aria-label={sectionHeading(search, quick, openGroup, groups.length > 0)}>
                <h2 className="section-heading">
                  {sectionHeading(search, quick, openGroup, groups.length > 0)} <span className="section-count">{shown.length}</span>
                </h2>
                {shown.length === 0 && quick === null ? <p className="hosts-none">Ningún host coincide con «{query}».</p> : null}
                <HostGrid key={settings.hostsView} hosts={shown} list={list} connectedHostIds={connectedHostIds} actions={cardActions} scroller={body} />
              </section>
            ) : null}
          </>
        )}
      </div>
      {menu.element}
    </div>
  );
}
