// A terminal session tab: up to four split panes, each with a session of its own, the
// search bar, input broadcast to all panes, the snippet panel and the tool rail.

import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { terminalColors } from "../../appearance/terminalThemes";
import type { TabStatus, TerminalTarget } from "../../frame/tabs";
import { shortcutLabels } from "../../frame/platform";
import { Icon, IconButton } from "../../kit";
import { useAppData } from "../../store/AppData";
import type { PaneStatus } from "./paneController";
import { closedSearch, SearchBar, type SearchState } from "./SearchBar";
import { SnippetPanel } from "./SnippetPanel";
import { TerminalPane, type PaneHandle } from "./TerminalPane";
import { ToolRail, type RailTool } from "./ToolRail";

/** What the frame may ask of an open terminal tab. */
export interface TerminalHandle {
  runSnippet(command: string, run: boolean): void;
  openSearch(): void;
  split(): void;
}

export interface TerminalTabProps {
  tabId: string;
  target: TerminalTarget;
  active: boolean;
  onStatus: (tabId: string, status: TabStatus) => void;
  onHandle: (handle: TerminalHandle | null) => void;
  onManageSnippets: () => void;
  onOpenSftp?: () => void;
  onSaveHost?: () => void;
}

export const MAX_PANES = 4;

interface Pane {
  id: string;
  target: TerminalTarget;
}

let paneCounter = 0;
function newPane(target: TerminalTarget): Pane {
  paneCounter += 1;
  return { id: `pane-${paneCounter}`, target };
}

/** A snippet as typed: as it is, or run: trailing line breaks replaced by one carriage return. */
export function snippetInput(command: string, run: boolean): string {
  return run ? command.replace(/[\r\n]+$/, "") + "\r" : command;
}

/** The grid cell of the pane at index: side by side for two, two by two for three or four. */
function paneCell(count: number, index: number): { row: number; column: number } {
  const i = Math.max(0, index);
  return count <= 2 ? { row: 1, column: i + 1 } : { row: Math.floor(i / 2) + 1, column: (i % 2) + 1 };
}

/** Connected when any pane is; else connecting when any pane is (or has not said); else closed. */
function combinedStatus(panes: readonly Pane[], statuses: Readonly<Record<string, PaneStatus>>): TabStatus {
  const all = panes.map((p) => statuses[p.id] ?? "connecting");
  if (all.includes("connected")) return "connected";
  if (all.includes("connecting")) return "connecting";
  return "closed";
}

export function TerminalTab({ tabId, target, active, onStatus, onHandle, onManageSnippets, onOpenSftp, onSaveHost }: TerminalTabProps) {
  const { snippets, settings, resolvedTheme } = useAppData();
  const [panes, setPanes] = useState<Pane[]>(() => [newPane(target)]);
  const [focused, setFocused] = useState(panes[0].id);
  const [statuses, setStatuses] = useState<Record<string, PaneStatus>>({});
  const [broadcast, setBroadcast] = useState(false);
  const [panel, setPanel] = useState<"snippets" | null>(null);
  const [search, setSearch] = useState<SearchState>(closedSearch);
  const [searchSelect, setSearchSelect] = useState(0);
  const [filter, setFilter] = useState("");
  const handles = useRef(new Map<string, PaneHandle>());
  // A snippet run asks for the focused pane's focus, given once the tab is shown.
  const [focusRequest, setFocusRequest] = useState(0);
  const focusPending = useRef(false);

  // The latest state for callbacks that panes and the frame hold on to.
  const now = useRef({ panes, focused, broadcast, search });
  now.current = { panes, focused, broadcast, search };

  const status = combinedStatus(panes, statuses);
  const reportStatus = useRef(onStatus);
  reportStatus.current = onStatus;
  useEffect(() => reportStatus.current(tabId, status), [tabId, status]);

  const actions = useMemo(() => {
    const focusedPane = () => handles.current.get(now.current.focused);

    /** The tab's input: every pane with broadcast on, else the focused one. */
    const sendToTab = (text: string) => {
      if (now.current.broadcast) for (const handle of handles.current.values()) handle.send(text);
      else focusedPane()?.send(text);
    };

    return {
      sendToTab,
      /** Typed into one pane (already sent to its session): with broadcast on, to the others too. */
      relay(from: string, text: string) {
        if (!now.current.broadcast) return;
        for (const [id, handle] of handles.current) if (id !== from) handle.send(text);
      },
      runSnippet(command: string, run: boolean) {
        sendToTab(snippetInput(command, run));
        focusPending.current = true;
        setFocusRequest((n) => n + 1);
      },
      openSearch() {
        setSearch((s) => ({ ...s, open: true }));
        setSearchSelect((n) => n + 1);
      },
      split() {
        const { panes: current } = now.current;
        if (current.length >= MAX_PANES) return;
        const pane = newPane(current[0].target);
        setPanes([...current, pane]);
        setFocused(pane.id);
      },
      closePane(id: string) {
        const rest = now.current.panes.filter((p) => p.id !== id);
        if (rest.length === 0) return;
        setPanes(rest);
        setStatuses(({ [id]: _gone, ...others }) => others);
        if (now.current.focused === id) setFocused(rest[rest.length - 1].id);
      },
      find(direction: "next" | "previous", term = now.current.search.term) {
        const handle = focusedPane();
        if (term === "" || handle === undefined) return setSearch((s) => ({ ...s, term }));
        const found = direction === "next" ? handle.findNext(term) : handle.findPrevious(term);
        setSearch((s) => ({ ...s, term, found }));
      },
      closeSearch() {
        for (const handle of handles.current.values()) handle.clearSearch();
        setSearch(closedSearch);
        focusedPane()?.focus();
      },
    };
  }, []);

  // A hidden tab's widget cannot take the focus: the frame shows the tab in the same turn.
  useEffect(() => {
    if (!active || !focusPending.current) return;
    focusPending.current = false;
    handles.current.get(now.current.focused)?.focus();
  }, [active, focusRequest]);

  const handleReport = useRef(onHandle);
  handleReport.current = onHandle;
  useEffect(() => {
    const { runSnippet, openSearch, split } = actions;
    handleReport.current({ runSnippet, openSearch, split });
    return () => handleReport.current(null);
  }, [actions]);

  const multi = panes.length > 1;
  const background = terminalColors(settings, resolvedTheme).background;
  const tools: RailTool[] = [
    { label: "Snippets", icon: "code", pressed: panel === "snippets", onClick: () => setPanel((p) => (p === "snippets" ? null : "snippets")) },
    {
      label: `Buscar (${shortcutLabels.find})`,
      icon: "search",
      pressed: search.open,
      onClick: () => (search.open ? actions.closeSearch() : actions.openSearch()),
    },
    { label: "Dividir panel", icon: "split", onClick: actions.split },
  ];
  if (multi) tools.push({ label: "Escribir en todos los paneles", icon: "broadcast", pressed: broadcast, onClick: () => setBroadcast((b) => !b) });
  if (onOpenSftp) tools.push({ label: "Abrir SFTP", icon: "folder", onClick: onOpenSftp });
  if (onSaveHost) tools.push({ label: "Guardar como host", icon: "save", onClick: onSaveHost });

  return (
    <div className="session-view terminal-tab" hidden={!active}>
      <div className="terminal-main">
        {broadcast && multi ? (
          <div className="broadcast-banner">Broadcast activo: lo que escribas llega a los {panes.length} paneles</div>
        ) : null}
        <div className={`pane-grid pane-grid-${panes.length}`} style={{ "--term-bg": background } as CSSProperties}>
          {search.open ? (
            <SearchBar
              state={search}
              selectRequest={searchSelect}
              cell={paneCell(panes.length, panes.findIndex((p) => p.id === focused))}
              onFind={actions.find}
              onClose={actions.closeSearch}
            />
          ) : null}
          {panes.map((pane) => (
            <div key={pane.id} className={multi && pane.id === focused ? "pane pane-focused" : "pane"} data-pane-id={pane.id}>
              <TerminalPane
                ref={(handle) => {
                  if (handle) handles.current.set(pane.id, handle);
                  else handles.current.delete(pane.id);
                }}
                target={pane.target}
                visible={active}
                onStatus={(s) => setStatuses((prev) => (prev[pane.id] === s ? prev : { ...prev, [pane.id]: s }))}
                onFocus={() => setFocused(pane.id)}
                onInput={(text) => actions.relay(pane.id, text)}
              />
              {multi ? (
                <IconButton label="Cerrar panel" className="pane-close" onClick={() => actions.closePane(pane.id)}>
                  <Icon name="close" size={14} />
                </IconButton>
              ) : null}
            </div>
          ))}
          {panes.length === 3 ? <div className="pane pane-empty" /> : null}
        </div>
      </div>
      {panel === "snippets" ? (
        <SnippetPanel
          snippets={snippets}
          filter={filter}
          onFilter={setFilter}
          onSend={actions.runSnippet}
          onClose={() => setPanel(null)}
          onManage={onManageSnippets}
        />
      ) : null}
      <ToolRail tools={tools} />
    </div>
  );
}
