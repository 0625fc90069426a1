// The home section "Snippets": the saved commands as cards that copy a command or run it
// in the last active terminal, and the editor drawer.

import { useMemo, useState } from "react";
import type { Snippet } from "../../api/types";
import { Button, copyText, EmptyPanel, Icon, IconButton, ScreenHeader, SearchField } from "../../kit";
import { useAppData } from "../../store/AppData";
import { filterSnippets } from "../../workspace/terminal/SnippetPanel";
import { SnippetEditor } from "./SnippetEditor";
import "./snippets.css";

/** What the editor is open on: nothing, a new snippet, or a saved one. */
type Editing = { snippet: Snippet | null } | null;

export function SnippetsScreen({ canRun, onRun }: { canRun: boolean; onRun: (command: string) => void }) {
  const { snippets, notify } = useAppData();
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<Editing>(null);
  const shown = useMemo(() => filterSnippets(snippets, query), [snippets, query]);

  const copy = async (command: string) => {
    if (await copyText(command)) notify("Comando copiado.");
  };

  return (
    <div className="screen">
      <ScreenHeader title="Snippets" subtitle="Comandos que usas a menudo, listos para pegar o ejecutar en cualquier sesión.">
        <SearchField className="screen-search" label="Buscar snippets" placeholder="Buscar snippets" value={query} onChange={setQuery} />
        <Button variant="primary" onClick={() => setEditing({ snippet: null })}>
          <Icon name="plus" /> Nuevo snippet
        </Button>
      </ScreenHeader>

      <div className="screen-body">
        {snippets.length === 0 ? (
          <EmptyPanel icon="code" title="Guarda tus comandos frecuentes">
            <p>
              Por ejemplo, <code>sudo systemctl restart nginx</code> o{" "}
              <code>docker compose logs -f --tail 200</code>. Luego los ejecutas desde el panel de la
              terminal o con la paleta de comandos.
            </p>
            <div className="empty-actions">
              <Button variant="primary" onClick={() => setEditing({ snippet: null })}>Crear snippet</Button>
            </div>
          </EmptyPanel>
        ) : (
          <div className="card-grid">
            {shown.map((s) => (
              <div key={s.id} className="card snip-card">
                <button type="button" className="snip-main" onClick={() => setEditing({ snippet: s })}>
                  <span className="snip-name">{s.name}</span>
                  <span className="snip-command">
                    <code>{s.command}</code>
                  </span>
                </button>
                <div className="snip-actions">
                  <IconButton label="Copiar" onClick={() => void copy(s.command)}>
                    <Icon name="copy" />
                  </IconButton>
                  <IconButton
                    label="Ejecutar en la terminal activa"
                    tooltip={canRun ? "Ejecutar en la terminal activa" : "Abre una terminal para ejecutarlo"}
                    disabled={!canRun}
                    onClick={() => onRun(s.command)}
                  >
                    <Icon name="play" />
                  </IconButton>
                </div>
              </div>
            ))}
          </div>
        )}
      </div>
      {editing ? <SnippetEditor snippet={editing.snippet} onClose={() => setEditing(null)} /> : null}
    </div>
  );
}
