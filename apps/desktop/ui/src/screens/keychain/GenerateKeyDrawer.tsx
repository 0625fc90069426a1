// The side sheet that makes a new Ed25519 key.

import { useId, useState } from "react";
import { ApiClient } from "../../api/client";
import type { SshKey } from "../../api/types";
import { Button, Drawer } from "../../kit";
import { useCreateKey } from "./useCreateKey";

const DEFAULT_LABEL = "Mi llave";

export function GenerateKeyDrawer({ onClose, onCreated }: { onClose: () => void; onCreated: (key: SshKey) => void }) {
  const [name, setName] = useState("");
  const { busy, error, run } = useCreateKey("generada", onCreated);
  const nameId = useId();

  const generate = () => {
    if (!busy) void run(() => ApiClient.generateKey(name === "" ? DEFAULT_LABEL : name));
  };

  return (
    <Drawer
      title="Generar llave"
      onClose={onClose}
      onSubmit={generate}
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
