// The side sheet that appends the public part of a key of the list to a saved host's
// authorized_keys, signing in with the host's own credentials.

import { useEffect, useId, useRef, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import { formatTarget } from "../../api/target";
import { Button, Drawer } from "../../kit";
import { useAppData } from "../../store/AppData";
import { keyOptionText } from "../host-editor/hostForm";
import "./install-key.css";

export interface InstallKeyDrawerProps {
  keyId?: string;
  hostId?: string;
  onClose: () => void;
}

export function InstallKeyDrawer({ keyId, hostId, onClose }: InstallKeyDrawerProps) {
  const { keys, hosts, notify, withConnection } = useAppData();
  const [chosenKey, setChosenKey] = useState(keyId ?? keys[0]?.id ?? "");
  const [chosenHost, setChosenHost] = useState(hostId ?? hosts[0]?.id ?? "");
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // An installation may end after this drawer was closed: it must not close another one.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const keyFieldId = useId();
  const hostFieldId = useId();

  const key = keys.find((k) => k.id === chosenKey);
  const host = hosts.find((h) => h.id === chosenHost);

  const install = async () => {
    if (!key || !host || installing) return;
    setInstalling(true);
    setError(null);
    try {
      // The command answers null, as does a cancelled prompt: success is the operation ending.
      const done = await withConnection({ hostId: host.id }, formatTarget(host), async (request, channel) => {
        await ApiClient.installKey(key.id, request, channel);
        return true;
      });
      if (done) {
        notify(`Llave «${key.label}» instalada en ${host.label}. Ya puedes usarla para entrar.`);
        if (shown.current) onClose();
      }
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setInstalling(false);
    }
  };

  return (
    <Drawer
      title="Instalar llave en un servidor"
      onClose={onClose}
      onSubmit={() => void install()}
      footer={
        <>
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={installing || !key || !host}>
            {installing ? "Instalando…" : "Instalar"}
          </Button>
        </>
      }
    >
      <div className="host-form install-form">
        <p className="hint">
          Kelo se conecta con las credenciales actuales del host y añade la llave pública a <code>~/.ssh/authorized_keys</code>, sin
          duplicarla.
        </p>
        <div className="field">
          <label className="field-label" htmlFor={keyFieldId}>Llave</label>
          <select id={keyFieldId} className="select" value={chosenKey} onChange={(e) => setChosenKey(e.target.value)}>
            {keys.map((k) => <option key={k.id} value={k.id}>{keyOptionText(k)}</option>)}
          </select>
        </div>
        <div className="field">
          <label className="field-label" htmlFor={hostFieldId}>Servidor</label>
          <select id={hostFieldId} className="select" value={chosenHost} onChange={(e) => setChosenHost(e.target.value)}>
            {hosts.map((h) => <option key={h.id} value={h.id}>{`${h.label} · ${formatTarget(h)}`}</option>)}
          </select>
        </div>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
