// The side sheet that makes a new Ed25519 key.

import { useId, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { SshKey } from "../../api/types";
import { Button, Drawer } from "../../kit";
import { useAppData } from "../../store/AppData";

export const DEFAULT_KEY_LABEL = "Mi llave";

export function GenerateKeyDrawer({ onClose, onCreated }: { onClose: () => void; onCreated: (key: SshKey) => void }) {
  const { reload, notify } = useAppData();
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameId = useId();

  const generate = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const key = await ApiClient.generateKey(name === "" ? DEFAULT_KEY_LABEL : name);
      await reload();
      notify(`Llave «${key.label}» generada.`);
      onCreated(key);
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Drawer
      title="Generar llave"
      onClose={onClose}
      onSubmit={() => void generate()}
      footer={
        <>
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={busy}>{busy ? "Generando…" : "Generar Ed25519"}</Button>
        </>
      }
    >
      <div className="host-form">
        <div className="field">
          <label className="field-label" htmlFor={nameId}>Nombre</label>
          <input id={nameId} className="input" autoFocus placeholder="Portátil del trabajo" value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <p className="hint">Ed25519 es el tipo recomendado hoy: rápido, seguro y aceptado por OpenSSH desde la versión 6.5.</p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
