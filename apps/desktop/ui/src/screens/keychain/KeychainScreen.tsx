// The home section "Keychain": the user's keys as cards, with drawers to generate, import
// and look at one key, and the actions copy, install, rename and delete.

import { useState, type MouseEvent as ReactMouseEvent } from "react";
import type { SshKey } from "../../api/types";
import { Badge, Button, EmptyPanel, formatDate, Icon, IconButton, ScreenHeader, useContextMenu, type ContextMenuItem } from "../../kit";
import { useAppData } from "../../store/AppData";
import { GenerateKeyDrawer } from "./GenerateKeyDrawer";
import { ImportKeyDrawer } from "./ImportKeyDrawer";
import { KeyDetailsDrawer } from "./KeyDetailsDrawer";
import { shortKind, usageCount, usageText } from "./keyList";
import { useKeyActions } from "./useKeyActions";
import "./keychain.css";

type OpenDrawer = { kind: "generate" } | { kind: "import" } | { kind: "view"; key: SshKey } | null;

export function KeychainScreen({ onInstall }: { onInstall: (keyId: string) => void }) {
  const { keys, hosts } = useAppData();
  const actions = useKeyActions();
  const menu = useContextMenu();
  const [drawer, setDrawer] = useState<OpenDrawer>(null);
  const canInstall = hosts.length > 0;

  const close = () => setDrawer(null);
  const show = (key: SshKey) => setDrawer({ kind: "view", key });
  const remove = async (key: SshKey) => {
    if (await actions.remove(key)) close();
  };

  const keyMenu = (key: SshKey): ContextMenuItem[] => [
    { label: "Copiar llave pública", icon: "copy", onSelect: () => void actions.copy(key) },
    { label: "Instalar en un servidor…", icon: "server", disabled: !canInstall, onSelect: () => onInstall(key.id) },
    { label: "Renombrar", icon: "pencil", onSelect: () => void actions.rename(key) },
    { label: "Eliminar", icon: "trash", danger: true, onSelect: () => void remove(key) },
  ];

  // The shown key as the latest list has it, so a rename shows at once.
  const viewed = drawer?.kind === "view" ? (keys.find((k) => k.id === drawer.key.id) ?? drawer.key) : null;

  return (
    <div className="screen">
      <ScreenHeader title="Keychain" subtitle="Llaves SSH reutilizables entre hosts. La parte privada se guarda en el llavero del sistema.">
        <Button variant="secondary" onClick={() => setDrawer({ kind: "import" })}>
          <Icon name="import" /> Importar llave
        </Button>
        <Button variant="primary" onClick={() => setDrawer({ kind: "generate" })}>
          <Icon name="plus" /> Generar llave
        </Button>
      </ScreenHeader>

      <div className="screen-body">
        {keys.length === 0 ? (
          <EmptyPanel icon="key" title="Sin llaves todavía">
            <p>Genera una llave Ed25519 en un clic e instálala en tus servidores sin salir de Kelo, o importa una que ya uses.</p>
            <div className="empty-actions">
              <Button variant="primary" onClick={() => setDrawer({ kind: "generate" })}>Generar llave</Button>
              <Button variant="secondary" onClick={() => setDrawer({ kind: "import" })}>Importar llave</Button>
            </div>
          </EmptyPanel>
        ) : (
          <div className="card-grid">
            {keys.map((key) => (
              <KeyCard
                key={key.id}
                sshKey={key}
                uses={usageCount(key, hosts)}
                canInstall={canInstall}
                onOpen={() => show(key)}
                onCopy={() => void actions.copy(key)}
                onInstall={() => onInstall(key.id)}
                onMenu={(e) => menu.open(e, keyMenu(key))}
              />
            ))}
          </div>
        )}
      </div>

      {drawer?.kind === "generate" ? <GenerateKeyDrawer onClose={close} onCreated={show} /> : null}
      {drawer?.kind === "import" ? <ImportKeyDrawer onClose={close} onCreated={show} /> : null}
      {viewed ? (
        <KeyDetailsDrawer
          sshKey={viewed}
          canInstall={canInstall}
          onClose={close}
          onCopy={() => void actions.copy(viewed)}
          onInstall={() => onInstall(viewed.id)}
          onDelete={() => void remove(viewed)}
        />
      ) : null}
      {menu.element}
    </div>
  );
}

function KeyCard({ sshKey, uses, canInstall, onOpen, onCopy, onInstall, onMenu }: {
  sshKey: SshKey;
  uses: number;
  canInstall: boolean;
  onOpen: () => void;
  onCopy: () => void;
  onInstall: () => void;
  onMenu: (e: ReactMouseEvent) => void;
}) {
  return (
    <div className="card key-card" onContextMenu={onMenu}>
      <button type="button" className="key-main" onClick={onOpen}>
        <span className="key-tile">
          <Icon name="key" size={18} />
        </span>
        <span className="key-text">
          <span className="key-label">{sshKey.label}</span>
          <span className="key-fingerprint mono">{sshKey.fingerprint}</span>
          <span className="key-meta">
            <Badge>{shortKind(sshKey.kind)}</Badge>
            {sshKey.hasPassphrase ? <Badge>con passphrase</Badge> : null}
            <span>
              {usageText(uses)} · {formatDate(sshKey.createdAt)}
            </span>
          </span>
        </span>
      </button>
      <div className="key-actions">
        <IconButton label="Copiar llave pública" onClick={onCopy}>
          <Icon name="copy" />
        </IconButton>
        <IconButton label="Instalar en un servidor" disabled={!canInstall} onClick={onInstall}>
          <Icon name="upload" />
        </IconButton>
      </div>
    </div>
  );
}
