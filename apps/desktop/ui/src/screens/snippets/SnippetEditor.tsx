// The side sheet that creates, changes or deletes one snippet.

import { useId, useState } from "react";
import { ApiClient } from "../../api/client";
import type { Snippet } from "../../api/types";
import { Button, Drawer } from "../../kit";
import { useAppData } from "../../store/AppData";
import { useChange } from "../../store/useChange";

export function SnippetEditor({ snippet, onClose }: { snippet: Snippet | null; onClose: () => void }) {
  const { confirm } = useAppData();
  const { busy, error, change } = useChange();
  const [name, setName] = useState(snippet?.name ?? "");
  const [command, setCommand] = useState(snippet?.command ?? "");
  const nameId = useId();
  const commandId = useId();


  const save = () =>
    void change(() => ApiClient.saveSnippet(snippet ? { id: snippet.id, name, command } : { name, command }), onClose);

  const remove = async () => {
    if (!snippet) return;
    const ok = await confirm(`Eliminar «${snippet.name}»`, "El snippet se borrará de este equipo.", "Eliminar", true);
    if (ok) await change(() => ApiClient.deleteSnippet(snippet.id), onClose);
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
