// The side sheet that creates, changes or deletes one forward rule. The back end trims,
// fills the defaults and checks the rule; its refusals are shown here as they come.

import { useId, useState, type ReactNode } from "react";
import { ApiClient } from "../../api/client";
import { formatTarget } from "../../api/target";
import type { Forward, ForwardInput } from "../../api/types";
import { Button, Drawer } from "../../kit";
import { useAppData } from "../../store/AppData";
import { useChange } from "../../store/useChange";

function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

export function ForwardRuleEditor({ rule, onClose }: { rule: Forward | null; onClose: () => void }) {
  const { hosts, confirm } = useAppData();
  const { busy, error, change } = useChange();
  const [label, setLabel] = useState(rule?.label ?? "");
  const [hostId, setHostId] = useState(rule?.hostId ?? hosts[0]?.id ?? "");
  const [bindHost, setBindHost] = useState(rule?.bindHost ?? "127.0.0.1");
  const [bindPort, setBindPort] = useState(rule ? String(rule.bindPort) : "");
  const [destHost, setDestHost] = useState(rule?.destHost ?? "localhost");
  const [destPort, setDestPort] = useState(rule ? String(rule.destPort) : "");


  const save = () => {
    // A port text that is no number travels as null (NaN) and the back end's argument check refuses it.
    const input: ForwardInput = { label, hostId, bindHost, bindPort: Number(bindPort), destHost, destPort: Number(destPort) };
    void change(() => ApiClient.saveForward(rule ? { id: rule.id, ...input } : input), onClose);
  };

  const remove = async () => {
    if (!rule) return;
    const ok = await confirm(`Eliminar «${rule.label}»`, "Si el túnel está activo, se detendrá.", "Eliminar", true);
    if (ok) await change(() => ApiClient.deleteForward(rule.id), onClose);
  };

  return (
    <Drawer
      title={rule ? `Editar ${rule.label}` : "Nueva regla de túnel"}
      onClose={onClose}
      onSubmit={save}
      footer={
        <>
          {rule ? (
            <Button variant="ghost" className="btn-ghost-danger" disabled={busy} onClick={() => void remove()}>Eliminar regla</Button>
          ) : null}
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={busy}>Guardar</Button>
        </>
      }
    >
      <div className="host-form fwd-form">
        <Field label="Nombre">
          {(id) => <input id={id} className="input" autoFocus placeholder="Postgres de producción" value={label} onChange={(e) => setLabel(e.target.value)} />}
        </Field>
        <Field label="Servidor SSH por el que pasa el túnel">
          {(id) => (
            <select id={id} className="select" value={hostId} onChange={(e) => setHostId(e.target.value)}>
              {hosts.map((h) => <option key={h.id} value={h.id}>{`${h.label} · ${formatTarget(h)}`}</option>)}
            </select>
          )}
        </Field>
        <div className="field-row">
          <Field label="Escuchar en (este equipo)">
            {(id) => <input id={id} className="input" spellCheck={false} value={bindHost} onChange={(e) => setBindHost(e.target.value)} />}
          </Field>
          <div className="field-port">
            <Field label="Puerto">
              {(id) => <input id={id} className="input" inputMode="numeric" required placeholder="15432" value={bindPort} onChange={(e) => setBindPort(e.target.value)} />}
            </Field>
          </div>
        </div>
        <div className="field-row">
          <Field label="Destino (visto desde el servidor)">
            {(id) => <input id={id} className="input" spellCheck={false} value={destHost} onChange={(e) => setDestHost(e.target.value)} />}
          </Field>
          <div className="field-port">
            <Field label="Puerto">
              {(id) => <input id={id} className="input" inputMode="numeric" required placeholder="5432" value={destPort} onChange={(e) => setDestPort(e.target.value)} />}
            </Field>
          </div>
        </div>
        <p className="hint">Usa 127.0.0.1 para que solo este equipo pueda usar el túnel. 0.0.0.0 lo abre a tu red local.</p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
