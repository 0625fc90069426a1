// The page's one top-level view: title bar with the tab strip, sidebar, workspace
// (home screens and session tabs) and the overlays.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatTarget, parseQuickTarget } from "../api/target";
import type { ConnRequest, Host, QuickTarget } from "../api/types";
import { CommandPalette } from "../palette/CommandPalette";
import { PromptHost } from "../prompts/PromptHost";
import { HostEditor } from "../screens/host-editor/HostEditor";
import { groupColor, UNGROUPED_COLOR } from "../screens/hosts/groupColor";
import { InstallKeyDrawer } from "../screens/install-key/InstallKeyDrawer";
import { useAppData } from "../store/AppData";
import { useUpdates } from "../updates/UpdateProvider";
import { SftpTab } from "../workspace/sftp/SftpTab";
import { TerminalTab, type TerminalHandle } from "../workspace/terminal/TerminalTab";
import type { MenuAction } from "./frameActions";
import { HomeView } from "./HomeView";
import { Notice } from "./Notice";
import { paletteActions } from "./paletteActions";
import type { HomeViewId } from "./sections";
import { Sidebar } from "./Sidebar";
import { activeAfterClose, LOCAL_TAB_COLOR, nextTabId, type SessionTab, type TabStatus, type TerminalTarget } from "./tabs";
import { TitleBar } from "./TitleBar";
import { useMenuEvents } from "./useMenuEvents";
import { useShortcuts } from "./useShortcuts";

interface EditorState {
  host: Host | null;
  draft?: QuickTarget;
}

type NewTab =
  | { kind: "terminal"; title: string; color: string; target: TerminalTarget }
  | { kind: "sftp"; title: string; color: string; request: ConnRequest; label: string };

export function App() {
  const store = useAppData();
  const { hosts, settings, confirm, reload, notify, updateSettings } = store;
  const { checkNow } = useUpdates();

  const [homeView, setHomeView] = useState<HomeViewId>("hosts");
  const [tabs, setTabs] = useState<SessionTab[]>([]);
  const [active, setActive] = useState("home");
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [editorKey, setEditorKey] = useState(0);
  const [installPreset, setInstallPreset] = useState<{ hostId?: string; keyId?: string } | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [lastTerminal, setLastTerminal] = useState<string | null>(null);

  const terminalHandles = useRef(new Map<string, TerminalHandle>());
  // The latest state for handlers called from events and awaited prompts.
  const now = useRef({ tabs, active, hosts, settings, lastTerminal });
  now.current = { tabs, active, hosts, settings, lastTerminal };

  useEffect(() => {
    const tab = tabs.find((t) => t.id === active);
    if (tab?.kind === "terminal") setLastTerminal(tab.id);
  }, [active, tabs]);

  const openTab = useCallback((tab: NewTab) => {
    const full = { ...tab, id: nextTabId(), status: "connecting" } as SessionTab;
    setTabs((prev) => [...prev, full]);
    setActive(full.id);
  }, []);

  const openLocal = useCallback(
    () => openTab({ kind: "terminal", title: "Terminal local", color: LOCAL_TAB_COLOR, target: { kind: "local" } }),
    [openTab],
  );
  const openHost = useCallback(
    (host: Host) =>
      openTab({ kind: "terminal", title: host.label, color: groupColor(host.group), target: { kind: "host", hostId: host.id } }),
    [openTab],
  );
  const openQuick = useCallback(
    (t: QuickTarget) =>
      openTab({
        kind: "terminal",
        title: formatTarget(t),
        color: UNGROUPED_COLOR,
        target: { kind: "quick", hostname: t.hostname, port: t.port, username: t.username },
      }),
    [openTab],
  );
  const openSftpHost = useCallback(
    (host: Host) =>
      openTab({ kind: "sftp", title: "SFTP · " + host.label, color: groupColor(host.group), request: { hostId: host.id }, label: host.label }),
    [openTab],
  );
  const openSftpQuick = useCallback(
    (t: QuickTarget) => {
      const label = formatTarget(t);
      const quick = { hostname: t.hostname, port: t.port, username: t.username };
      openTab({ kind: "sftp", title: "SFTP · " + label, color: UNGROUPED_COLOR, request: { quick }, label });
    },
    [openTab],
  );

  const goTo = useCallback((view: HomeViewId) => {
    setHomeView(view);
    setActive("home");
  }, []);

  const newHost = useCallback((draft?: QuickTarget) => {
    setEditor({ host: null, draft });
    setEditorKey((k) => k + 1);
  }, []);
  const editHost = useCallback((host: Host | null) => {
    setEditor({ host });
    setEditorKey((k) => k + 1);
  }, []);

  const closeTab = useCallback(
    async (id: string) => {
      const tab = now.current.tabs.find((t) => t.id === id);
      if (!tab) return;
      if (now.current.settings.confirmClose && tab.status === "connected") {
        const ok = await confirm("Cerrar " + tab.title, "La sesión está activa. Se cerrará la conexión.", "Cerrar");
        if (!ok) return;
      }
      const current = now.current;
      if (!current.tabs.some((t) => t.id === id)) return;
      setActive(activeAfterClose(current.tabs, id, current.active));
      setTabs(current.tabs.filter((t) => t.id !== id));
    },
    [confirm],
  );

  const setTabStatus = useCallback((id: string, status: TabStatus) => {
    setTabs((prev) => (prev.some((t) => t.id === id && t.status !== status) ? prev.map((t) => (t.id === id ? { ...t, status } : t)) : prev));
  }, []);

  const runSnippet = useCallback((command: string) => {
    const id = now.current.lastTerminal;
    if (id === null || !now.current.tabs.some((t) => t.id === id)) return;
    setActive(id);
    terminalHandles.current.get(id)?.runSnippet(command, true);
  }, []);

  const activeTerminal = (): TerminalHandle | undefined => {
    const tab = now.current.tabs.find((t) => t.id === now.current.active);
    return tab?.kind === "terminal" ? terminalHandles.current.get(tab.id) : undefined;
  };

  const perform = (action: MenuAction) => {
    switch (action) {
      case "palette":
        return setPaletteOpen((open) => !open);
      case "new-local":
        return openLocal();
      case "new-host":
        return newHost();
      case "settings":
        return goTo("settings");
      case "close-tab":
        if (now.current.active !== "home") void closeTab(now.current.active);
        return;
      case "find":
        return activeTerminal()?.openSearch();
      case "split":
        return activeTerminal()?.split();
    }
  };

  useMenuEvents(perform);
  useShortcuts({
    showView: (index) => {
      if (index === 0) return setActive("home");
      const tab = now.current.tabs[index - 1];
      if (tab) setActive(tab.id);
    },
    perform,
  });

  const actions = useMemo(
    () => paletteActions({ openLocal, newHost: () => newHost(), goTo, updateSettings, checkUpdates: checkNow }),
    [openLocal, newHost, goTo, updateSettings, checkNow],
  );

  const hostById = (id: string) => now.current.hosts.find((h) => h.id === id);
  const connectedHostIds = useMemo(
    () => new Set(tabs.flatMap((t) => (t.kind === "terminal" && t.target.kind === "host" && t.status === "connected" ? [t.target.hostId] : []))),
    [tabs],
  );
  const onHome = active === "home";
  const lastTerminalExists = lastTerminal !== null && tabs.some((t) => t.id === lastTerminal);

  return (
    <div className={onHome ? "app" : "app app-session"}>
      <TitleBar
        tabs={tabs}
        active={active}
        onHome={() => setActive("home")}
        onActivate={setActive}
        onClose={(id) => void closeTab(id)}
        onNewLocal={openLocal}
        onPalette={() => setPaletteOpen(true)}
      />
      {onHome ? <Sidebar current={homeView} onSelect={goTo} onLocalTerminal={openLocal} /> : null}
      <main className="workspace">
        {/* Only hidden while a session tab shows, so the screen keeps its state. */}
        <div className="home-view" hidden={!onHome}>
          <HomeView
            view={homeView}
            connectedHostIds={connectedHostIds}
            canRunSnippets={lastTerminalExists}
            onConnect={openHost}
            onSftp={openSftpHost}
            onQuickConnect={openQuick}
            onEdit={editHost}
            onInstallKey={setInstallPreset}
            onRunSnippet={runSnippet}
          />
        </div>
        {tabs.map((tab) =>
          tab.kind === "terminal" ? (
            <TerminalTab
              key={tab.id}
              tabId={tab.id}
              target={tab.target}
              active={active === tab.id}
              onStatus={setTabStatus}
              onHandle={(handle) => {
                if (handle) terminalHandles.current.set(tab.id, handle);
                else terminalHandles.current.delete(tab.id);
              }}
              onManageSnippets={() => goTo("snippets")}
              onOpenSftp={sftpFromTerminal(tab.target)}
              onSaveHost={saveAsHost(tab.target)}
            />
          ) : (
            <SftpTab
              key={tab.id}
              request={tab.request}
              label={tab.label}
              active={active === tab.id}
              onStatus={(status) => setTabStatus(tab.id, status)}
            />
          ),
        )}
      </main>

      {editor ? (
        <HostEditor
          key={editorKey}
          host={editor.host}
          draft={editor.draft}
          onClose={() => setEditor(null)}
          onSaved={(host) => {
            setEditor(null);
            void reload();
            notify(host.label + " guardado.");
          }}
        />
      ) : null}
      {installPreset ? <InstallKeyDrawer {...installPreset} onClose={() => setInstallPreset(null)} /> : null}
      {paletteOpen ? (
        <CommandPalette
          actions={actions}
          canRunSnippets={lastTerminal !== null}
          onConnect={(id) => {
            const host = hostById(id);
            if (host) openHost(host);
          }}
          onSftp={(id) => {
            const host = hostById(id);
            if (host) openSftpHost(host);
          }}
          onQuick={(query) => {
            const target = parseQuickTarget(query);
            if (target) openQuick(target);
          }}
          onSnippet={runSnippet}
          onClose={() => setPaletteOpen(false)}
        />
      ) : null}
      <PromptHost />
      <Notice />
    </div>
  );

  function saveAsHost(target: TerminalTarget): (() => void) | undefined {
    if (target.kind !== "quick") return undefined;
    return () => newHost({ hostname: target.hostname, port: target.port, username: target.username });
  }

  function sftpFromTerminal(target: TerminalTarget): (() => void) | undefined {
    if (target.kind === "local") return undefined;
    if (target.kind === "quick") return () => openSftpQuick(target);
    return () => {
      const host = hostById(target.hostId);
      if (host) openSftpHost(host);
    };
  }
}
