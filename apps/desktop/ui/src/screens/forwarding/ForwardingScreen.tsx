// The home section "Port forwarding": the saved local-forward rules with their running
// state, a switch that starts or stops each tunnel, and the rule editor drawer.

import { useRef, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import { formatTarget } from "../../api/target";
import type { Forward, Host } from "../../api/types";
import { Button, copyText, EmptyPanel, Icon, IconButton, ScreenHeader, Toggle } from "../../kit";
import { useAppData } from "../../store/AppData";
import { ForwardRuleEditor } from "./ForwardRuleEditor";
import { destAddress, localAddress } from "./forwardText";
import "./forwarding.css";

/** What the editor is open on: nothing, a new rule, or a saved one. */
type Editing = { rule: Forward | null } | null;

export function ForwardingScreen() {
  const { forwards, hosts, activeForwards, reload, notify, withConnection } = useAppData();
  const [editing, setEditing] = useState<Editing>(null);
  // The ref answers at once (a second click before the next render); the state draws the rows.
  const switching = useRef(new Set<string>());
  const [, setSwitching] = useState<ReadonlySet<string>>(new Set());
  const hostOf = (rule: Forward) => hosts.find((h) => h.id === rule.hostId);

  const mark = (id: string, on: boolean) => {
    if (on) switching.current.add(id);
    else switching.current.delete(id);
    setSwitching(new Set(switching.current));
  };

  const start = async (rule: Forward) => {
    const host = hostOf(rule);
    // The command answers null, as does a cancelled prompt: success is the operation ending.
    const started = await withConnection({ hostId: rule.hostId }, host ? formatTarget(host) : "el servidor", async (request, channel) => {
      await ApiClient.startForward(rule.id, request, channel);
      return true;
    });
    if (started) notify(`Túnel activo: ${localAddress(rule)} → ${destAddress(rule)}`);
  };

  const toggle = async (rule: Forward, on: boolean) => {
    if (switching.current.has(rule.id)) return;
    mark(rule.id, true);
    try {
      if (on) await start(rule);
      else await ApiClient.stopForward(rule.id);
    } catch (failure) {
      notify(normalizeError(failure).message, "error");
    } finally {
      // The running state shown is always the back end's.
      await reload();
      mark(rule.id, false);
    }
  };

  const copy = async (address: string) => {
    if (await copyText(address)) notify(`${address} copiado.`);
  };

  const openNew = () => setEditing({ rule: null });

  return (
    <div className="screen">
      <ScreenHeader title="Port forwarding" subtitle="Túneles locales: un puerto de este equipo llega a un servicio a través de un servidor SSH.">
        <Button variant="primary" disabled={hosts.length === 0} onClick={openNew}>
          <Icon name="plus" /> Nueva regla
        </Button>
      </ScreenHeader>

      <div className="screen-body">
        {forwards.length === 0 ? (
          <EmptyPanel icon="tunnel" title="Sin túneles">
            <p>
              Ejemplo: abre <code>localhost:15432</code> y llega al Postgres de producción a través de tu
              bastión, sin exponerlo a internet.
            </p>
            {hosts.length === 0 ? (
              <p className="fwd-muted">Primero añade un host.</p>
            ) : (
              <div className="empty-actions">
                <Button variant="primary" onClick={openNew}>Crear regla</Button>
              </div>
            )}
          </EmptyPanel>
        ) : (
          <ul className="fwd-list">
            {forwards.map((rule) => (
              <ForwardRow
                key={rule.id}
                rule={rule}
                host={hostOf(rule)}
                running={activeForwards.has(rule.id)}
                onToggle={(on) => void toggle(rule, on)}
                onCopy={(address) => void copy(address)}
                onEdit={() => setEditing({ rule })}
              />
            ))}
          </ul>
        )}
      </div>
      {editing ? <ForwardRuleEditor rule={editing.rule} onClose={() => setEditing(null)} /> : null}
    </div>
  );
}

function ForwardRow({ rule, host, running, onToggle, onCopy, onEdit }: {
  rule: Forward;
  host: Host | undefined;
  running: boolean;
  onToggle: (on: boolean) => void;
  onCopy: (address: string) => void;
  onEdit: () => void;
}) {
  const local = localAddress(rule);
  const state = running ? "activo" : "detenido";
  return (
    <li className="fwd-row">
      <span className={running ? "fwd-light fwd-light-on" : "fwd-light"} role="img" aria-label={state} title={state} />
      <div className="fwd-text">
        <span className="fwd-label">{rule.label}</span>
        <span className="fwd-route">
          <button type="button" className="link-btn mono fwd-local" title="Copiar dirección local" onClick={() => onCopy(local)}>
            {local}
          </button>
          <Icon name="arrowRight" size={13} />
          <span className="mono fwd-dest">{destAddress(rule)}</span>
          <span className="fwd-via"> vía {host?.label ?? "host eliminado"}</span>
        </span>
      </div>
      <Toggle checked={running} onChange={onToggle} label={running ? "Detener túnel" : "Iniciar túnel"} />
      <IconButton label={`Editar ${rule.label}`} tooltip="Editar" onClick={onEdit}>
        <Icon name="pencil" />
      </IconButton>
    </li>
  );
}
