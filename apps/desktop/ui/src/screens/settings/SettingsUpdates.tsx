import { Button, formatDate, Icon, Toggle } from "../../kit";
import { useAppData } from "../../store/AppData";
import { useUpdates, type UpdateState } from "../../updates/UpdateProvider";
import { UPDATE_SERVER_HOST } from "../../updates/updateServer";
import { SettingRow, SettingsPane, SettingsSection } from "./SettingRow";

/** Share of the bar shown while the download's size is unknown. */
const UNKNOWN_PROGRESS = 0.15;

function UpdateStateBlock({ updates }: { updates: UpdateState }) {
  const { status, available, progress, error, installAndRestart } = updates;
  switch (status) {
    case "checking":
      return <p className="upd-line">Buscando una versión nueva…</p>;
    case "downloading":
      return (
        <div className="upd-download">
          <p className="upd-line">Descargando Kelo {available?.version}…</p>
          <div
            className="progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progress === null ? undefined : Math.round(progress * 100)}
          >
            <div className="progress-fill" style={{ width: `${(progress ?? UNKNOWN_PROGRESS) * 100}%` }} />
          </div>
        </div>
      );
    case "ready":
    case "installing":
      return (
        <div className="upd-ready">
          <div className="upd-ready-title">
            <Icon name="up" className="accent-text" /> Kelo {available?.version} está descargada y verificada.
          </div>
          {available?.notes ? <pre className="upd-notes selectable">{available.notes}</pre> : null}
          <div>
            <Button variant="primary" disabled={status === "installing"} onClick={installAndRestart}>
              {status === "installing" ? "Instalando…" : "Reiniciar y actualizar"}
            </Button>
          </div>
        </div>
      );
    case "current":
      return (
        <p className="upd-line upd-current">
          <Icon name="check" /> Tienes la última versión.
        </p>
      );
    case "error":
      return (
        <div className="upd-error" role="alert">
          {error}
        </div>
      );
    case "idle":
      return null;
  }
}

export function SettingsUpdates() {
  const { settings, updateSettings } = useAppData();
  const updates = useUpdates();
  const busy = updates.status === "checking" || updates.status === "downloading" || updates.status === "installing";
  return (
    <SettingsPane
      title="Actualizaciones"
      text={`Kelo se actualiza sola desde ${UPDATE_SERVER_HOST}. Cada versión viene firmada y se verifica antes de instalarse.`}
    >
      <SettingsSection>
        <SettingRow
          label="Versión instalada"
          hint={
            updates.lastChecked !== null
              ? `Última comprobación: ${formatDate(updates.lastChecked)}`
              : "Todavía no se ha comprobado en esta sesión."
          }
        >
          <span className="upd-version">Kelo {updates.currentVersion}</span>
        </SettingRow>
        <div className="upd-state">
          <UpdateStateBlock updates={updates} />
          <div>
            <Button disabled={busy} onClick={updates.checkNow}>
              <Icon name="refresh" /> Buscar actualizaciones
            </Button>
          </div>
        </div>
        <SettingRow
          label="Actualizar automáticamente"
          hint="Busca versiones nuevas al abrir y cada seis horas, y las descarga en segundo plano. Nunca reinicia sin preguntarte."
        >
          <Toggle label="Actualizar automáticamente" checked={settings.autoUpdate} onChange={(autoUpdate) => updateSettings({ autoUpdate })} />
        </SettingRow>
      </SettingsSection>
    </SettingsPane>
  );
}
