// The side sheet that shows one key with its public part.

import { useId } from "react";
import type { SshKey } from "../../api/types";
import { Button, Drawer, formatDate, Icon } from "../../kit";

export function KeyDetailsDrawer({ sshKey, canInstall, onClose, onCopy, onInstall, onDelete }: {
  sshKey: SshKey;
  canInstall: boolean;
  onClose: () => void;
  onCopy: () => void;
  onInstall: () => void;
  onDelete: () => void;
}) {
  const publicId = useId();
  return (
    <Drawer
      title={sshKey.label}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" className="btn-ghost-danger key-delete" onClick={onDelete}>Eliminar llave</Button>
          {/* The three do not fit one line of the drawer: these two wrap below, at the right. */}
          <span className="key-foot-actions">
            <Button variant="secondary" disabled={!canInstall} onClick={onInstall}>Instalar en un servidor…</Button>
            <Button variant="primary" onClick={onCopy}>Copiar llave pública</Button>
          </span>
        </>
      }
    >
      <div className="host-form">
        <dl className="key-facts">
          <dt>Tipo</dt>
          <dd>{sshKey.kind}</dd>
          <dt>Huella</dt>
          <dd className="mono selectable">{sshKey.fingerprint}</dd>
          <dt>Creada</dt>
          <dd>{formatDate(sshKey.createdAt)}</dd>
        </dl>
        <div className="field">
          <label className="field-label" htmlFor={publicId}>Llave pública (para authorized_keys)</label>
          <textarea
            id={publicId}
            className="input mono key-public"
            rows={5}
            readOnly
            spellCheck={false}
            value={sshKey.publicKey}
            onFocus={(e) => e.currentTarget.select()}
          />
        </div>
        <p className="hint">
          <Icon name="shield" size={13} /> La llave privada nunca sale del llavero del sistema ni se muestra en pantalla.
        </p>
      </div>
    </Drawer>
  );
}
