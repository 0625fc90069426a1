// The side sheet that creates, changes or deletes one snippet.

import { useId, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { Snippet } from "../../api/types";
import { Button, Drawer } from "../../kit";
import { useAppData } from "../../store/AppData";

export function SnippetEditor({ snippet, onClose }: { snippet: Snippet | null; onClose: () => void }) {
  const { reload, confirm } = useAppData();
  const [name, setName] = useState(snippet?.name ?? "");
  const [command, setCommand] = useState(snippet?.command ?? "");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameId = useId();
  const commandId = useId();

  /** Runs one change; on success the lists are read again and the drawer closes. */
  const change = async (operation: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await operation();
      await reload();
      onClose();
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    void change(() => ApiClient.saveSnippet(snippet ? { id: snippet.id, name, command } : { name, command }));

  const remove = async () => {
    if (!snippet) return;
    const ok = await confirm(`Eliminar «${snippet.name}»`, "El snippet se borrará de este equipo.", "Eliminar", true);
    if (ok) await change(() => ApiClient.deleteSnippet(snippet.id));
  };

  return (
    <Drawer
      title={snippet ? "Editar snippet" : "Nuevo snippet"}
      onClose={onClose}
      onSubmit={save}
      footer={
        <>
          {snippet ? (
            <Button variant="ghost" className="btn-ghost-danger" disabled={busy} onClick={() => void remove()}>Eliminar</Button>
          ) : null}
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={busy}>Guardar</Button>
        </>
      }
    >
      <div className="host-form">
        <div className="field">
          <label className="field-label" htmlFor={nameId}>Nombre</label>
          <input id={nameId} className="input" autoFocus placeholder="Reiniciar nginx" value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="field">
          <label className="field-label" htmlFor={commandId}>Comando</label>
          <textarea
            id={commandId}
            className="input mono"
            rows={8}
            spellCheck={false}
            placeholder="sudo systemctl restart nginx"
            value={command}
            onChange={(e) => setCommand(e.target.value)}
          />
        </div>
        <p className="hint">Varias líneas se envían tal cual, una tras otra. «Ejecutar» añade Enter al final.</p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
