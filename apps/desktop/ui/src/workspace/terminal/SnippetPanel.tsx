import { useMemo } from "react";
import type { Snippet } from "../../api/types";
import { Button, Icon, IconButton, SearchField } from "../../kit";

/** Listed when the trimmed, lower-cased filter is empty or occurs in the name or command. */
export function filterSnippets(snippets: readonly Snippet[], filter: string): Snippet[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return [...snippets];
  return snippets.filter((s) => s.name.toLowerCase().includes(needle) || s.command.toLowerCase().includes(needle));
}

export function SnippetPanel({ snippets, filter, onFilter, onSend, onClose, onManage }: {
  snippets: readonly Snippet[];
  filter: string;
  onFilter: (filter: string) => void;
  onSend: (command: string, run: boolean) => void;
  onClose: () => void;
  onManage: () => void;
}) {
  const shown = useMemo(() => filterSnippets(snippets, filter), [snippets, filter]);
  return (
    <aside className="snippet-panel" aria-label="Snippets">
      <header className="snippet-panel-head">
        <h2>Snippets</h2>
        <IconButton label="Cerrar panel" onClick={onClose}>
          <Icon name="close" />
        </IconButton>
      </header>
      <SearchField className="snippet-filter" iconSize={14} label="Filtrar snippets" placeholder="Filtrar" value={filter} onChange={onFilter} />
      <div className="snippet-list">
        {snippets.length === 0 ? <p className="snippet-none">Aún no tienes snippets.</p> : null}
        {shown.map((s) => (
          <div key={s.id} className="snippet-item">
            <div className="snippet-name">{s.name}</div>
            <div className="snippet-command mono">{s.command}</div>
            <div className="snippet-actions">
              <Button variant="ghost" small onClick={() => onSend(s.command, false)}>Pegar</Button>
              <Button variant="secondary" small onClick={() => onSend(s.command, true)}>
                <Icon name="play" size={13} />
                Ejecutar
              </Button>
            </div>
          </div>
        ))}
      </div>
      <footer className="snippet-panel-foot">
        <Button variant="ghost" small onClick={onManage}>Gestionar snippets</Button>
      </footer>
    </aside>
  );
}
