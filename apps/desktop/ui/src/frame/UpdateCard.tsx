import { Button, Icon } from "../kit";
import { useUpdates } from "../updates/UpdateProvider";

export function UpdateCard({ onNews }: { onNews: () => void }) {
  const { status, available, progress, installAndRestart } = useUpdates();
  if (!available || (status !== "downloading" && status !== "ready" && status !== "installing")) return null;

  if (status === "downloading") {
    return (
      <div className="update-card">
        <div className="update-title">Descargando Kelo {available.version}</div>
        <div className="progress">
          <div className="progress-fill" style={{ width: `${(progress ?? 0.15) * 100}%` }} />
        </div>
      </div>
    );
  }
  const installing = status === "installing";
  return (
    <div className="update-card">
      <div className="update-title">
        <Icon name="arrowUpCircle" className="accent-text" /> Kelo {available.version} está lista
      </div>
      <p className="update-text">Se instala al reiniciar. Tus sesiones abiertas se cerrarán.</p>
      <div className="update-actions">
        <Button variant="primary" small disabled={installing} onClick={installAndRestart}>
          {installing ? "Instalando…" : "Reiniciar"}
        </Button>
        <button type="button" className="link-btn" onClick={onNews}>
          Novedades
        </button>
      </div>
    </div>
  );
}
