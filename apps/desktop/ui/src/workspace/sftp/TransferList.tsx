// The "Transferencias" section under the panes: one line per copy with its bar and sizes.

import { formatBytes, Icon } from "../../kit";
import type { Transfer } from "./useTransfers";

/** Filled part of a line's bar: done of total, full for a finished copy of nothing. */
function fraction(t: Transfer): number {
  if (t.total === 0) return t.status === "done" ? 1 : 0;
  return Math.min(t.done / t.total, 1);
}

function meta(t: Transfer): string {
  if (t.status === "error") return t.error ?? "";
  if (t.status === "done") return formatBytes(t.done);
  return `${formatBytes(t.done)} / ${formatBytes(t.total)}`;
}

export function TransferList({ transfers, onClearFinished }: { transfers: Transfer[]; onClearFinished: () => void }) {
  const running = transfers.filter((t) => t.status === "running").length;
  return (
    <section className="sftp-transfers" aria-label="Transferencias">
      <div className="sftp-transfers-head">
        <h2>
          Transferencias{running > 0 ? <span className="sftp-transfers-running"> · {running} en curso</span> : null}
        </h2>
        <button type="button" className="link-btn" onClick={onClearFinished}>
          Limpiar terminadas
        </button>
      </div>
      <ul>
        {transfers.map((t) => (
          <li key={t.id} className={`sftp-transfer sftp-transfer-${t.status}`}>
            <Icon name={t.direction === "up" ? "upload" : "download"} size={14} />
            <span className="sftp-transfer-name" title={t.name}>{t.name}</span>
            <span className="sftp-bar">
              <span className="sftp-bar-fill" style={{ width: `${fraction(t) * 100}%` }} />
            </span>
            <span className="sftp-transfer-meta" title={meta(t)}>{meta(t)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
