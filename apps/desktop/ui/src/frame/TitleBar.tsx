import type { MouseEvent } from "react";
import { startDragging, toggleMaximize } from "../bridge";
import { Icon, IconButton } from "../kit";
import { isMac, shortcutLabels } from "./platform";
import { statusWords, type SessionTab } from "./tabs";

/** Pressing on a drag region moves the window; a double click toggles maximise. */
function onDragRegionMouseDown(e: MouseEvent) {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement;
  if (!target.closest("[data-drag-region]") || target.closest("button, [role='tab'], input")) return;
  e.preventDefault();
  if (e.detail === 2) void toggleMaximize().catch(() => {});
  else void startDragging().catch(() => {});
}

export function TitleBar({ tabs, active, onHome, onActivate, onClose, onNewLocal, onPalette }: {
  tabs: readonly SessionTab[];
  active: string;
  onHome: () => void;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onNewLocal: () => void;
  onPalette: () => void;
}) {
  return (
    <header className="titlebar" data-drag-region onMouseDown={onDragRegionMouseDown}>
      {isMac ? <div className="traffic-space" data-drag-region /> : null}
      <div className="tab-strip" role="tablist" aria-label="Pestañas" data-drag-region>
        <div
          role="tab"
          tabIndex={0}
          aria-selected={active === "home"}
          className={active === "home" ? "tab tab-home tab-active" : "tab tab-home"}
          title="Inicio"
          onClick={onHome}
          onKeyDown={(e) => e.key === "Enter" && onHome()}
        >
          <Icon name="home" size={14} />
          <span className="tab-title">Inicio</span>
        </div>
        {tabs.map((tab) => (
          <div
            key={tab.id}
            role="tab"
            tabIndex={0}
            aria-selected={active === tab.id}
            className={active === tab.id ? "tab tab-active" : "tab"}
            style={{ "--tab-color": tab.color } as React.CSSProperties}
            title={`${tab.title} · ${statusWords[tab.status]}`}
            onClick={() => onActivate(tab.id)}
            onKeyDown={(e) => e.key === "Enter" && onActivate(tab.id)}
            onMouseDown={(e) => e.button === 1 && e.preventDefault()}
            onAuxClick={(e) => e.button === 1 && onClose(tab.id)}
          >
            <span className={`status-light status-${tab.status}`} role="img" aria-label={statusWords[tab.status]} />
            {tab.kind === "sftp" ? <Icon name="folder" size={14} /> : null}
            <span className="tab-title">{tab.title}</span>
            <button
              type="button"
              className="tab-close"
              aria-label={`Cerrar ${tab.title}`}
              onClick={(e) => {
                e.stopPropagation();
                onClose(tab.id);
              }}
            >
              <Icon name="close" size={12} />
            </button>
          </div>
        ))}
        <IconButton label="Nueva terminal local" tooltip={`Nueva terminal local (${shortcutLabels.newLocal})`} onClick={onNewLocal}>
          <Icon name="plus" />
        </IconButton>
      </div>
      <div className="titlebar-spacer" data-drag-region />
      <button type="button" className="palette-button" title="Paleta de comandos" onClick={onPalette}>
        <Icon name="search" size={14} />
        <span>Buscar o conectar</span>
        <kbd>{shortcutLabels.palette}</kbd>
      </button>
    </header>
  );
}
