import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { formatTarget, parseQuickTarget } from "../api/target";
import { Icon, useEscape } from "../kit";
import { useAppData } from "../store/AppData";
import { rankEntries, type PaletteEntry } from "./ranking";

export type PaletteAction = Omit<PaletteEntry, "detail">;

export interface CommandPaletteProps {
  actions: readonly PaletteAction[];
  canRunSnippets: boolean;
  onConnect: (hostId: string) => void;
  onSftp: (hostId: string) => void;
  onQuick: (query: string) => void;
  onSnippet: (command: string) => void;
  onClose: () => void;
}

export function CommandPalette({ actions, canRunSnippets, onConnect, onSftp, onQuick, onSnippet, onClose }: CommandPaletteProps) {
  const { hosts, snippets } = useAppData();
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  useEscape(onClose, "palette");

  const shown = useMemo(() => {
    const entries: PaletteEntry[] = [];
    const quick = parseQuickTarget(query);
    if (quick) {
      entries.push({ id: "quick", label: "Conectar a " + formatTarget(quick), icon: "bolt", group: "Quick connect", action: () => onQuick(query) });
    }
    for (const h of hosts) {
      entries.push({ id: "c-" + h.id, label: h.label, detail: formatTarget(h), icon: "terminal", group: "Conectar", action: () => onConnect(h.id) });
    }
    for (const h of hosts) {
      entries.push({ id: "s-" + h.id, label: "SFTP · " + h.label, detail: formatTarget(h), icon: "folder", group: "Archivos", action: () => onSftp(h.id) });
    }
    if (canRunSnippets) {
      for (const s of snippets) {
        entries.push({ id: "n-" + s.id, label: s.name, detail: s.command, icon: "code", group: "Ejecutar snippet", action: () => onSnippet(s.command) });
      }
    }
    entries.push(...actions);
    return rankEntries(entries, query);
  }, [query, hosts, snippets, canRunSnippets, actions, onConnect, onSftp, onQuick, onSnippet]);

  const current = Math.min(selected, shown.length - 1);

  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    onClose();
    entry.action();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setSelected(Math.min(current + 1, shown.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setSelected(Math.max(current - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(shown[current]);
    }
  };

  return (
    <div className="scrim palette-scrim" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="palette" role="dialog" aria-label="Paleta de comandos">
        <div className="palette-field">
          <Icon name="search" />
          <input
            autoFocus
            placeholder="Busca un host, un snippet o una acción…"
            aria-label="Buscar comandos"
            spellCheck={false}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="palette-list" role="listbox" aria-label="Resultados" ref={list}>
          {shown.length === 0 ? (
            <p className="palette-empty">Sin resultados. Prueba con usuario@servidor para conectarte sin guardar.</p>
          ) : (
            shown.map((entry, i) => (
              <PaletteRow
                key={entry.id}
                entry={entry}
                heading={i === 0 || shown[i - 1].group !== entry.group}
                selected={i === current}
                onHover={() => setSelected(i)}
                onRun={() => run(entry)}
              />
            ))
          )}
        </div>
      </div>
    </div>
  );
}

function PaletteRow({ entry, heading, selected, onHover, onRun }: {
  entry: PaletteEntry;
  heading: boolean;
  selected: boolean;
  onHover: () => void;
  onRun: () => void;
}) {
  return (
    <>
      {heading ? <div className="palette-group" role="presentation">{entry.group}</div> : null}
      <div
        className={selected ? "palette-item palette-item-selected" : "palette-item"}
        role="option"
        aria-selected={selected}
        onMouseMove={onHover}
        onClick={onRun}
      >
        <Icon name={entry.icon} size={15} />
        <span className="palette-label">{entry.label}</span>
        {entry.detail !== undefined ? <span className="palette-detail">{entry.detail}</span> : null}
      </div>
    </>
  );
}
