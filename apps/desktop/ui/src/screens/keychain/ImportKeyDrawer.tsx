// The side sheet that adds a private key from a file or from pasted text.

import { useId, useState } from "react";
import { ApiClient } from "../../api/client";
import type { AppError } from "../../api/errors";
import type { SshKey } from "../../api/types";
import { openDialog } from "../../bridge";
import { Button, Drawer, Segmented } from "../../kit";
import { fileName } from "./keyList";
import { useCreateKey } from "./useCreateKey";

type Source = "file" | "pasted";

const sourceOptions = [
  { value: "file" as const, label: "Archivo" },
  { value: "pasted" as const, label: "Pegar llave" },
];
const PEM_HEADER = "-----BEGIN OPENSSH PRIVATE KEY-----";
const importError = (e: AppError) => (e.code === "needs_passphrase" ? "La llave está cifrada: escribe su passphrase." : e.message);

export function ImportKeyDrawer({ onClose, onCreated }: { onClose: () => void; onCreated: (key: SshKey) => void }) {
  const [name, setName] = useState("");
  const [source, setSource] = useState<Source>("file");
  const [path, setPath] = useState("");
  const [privateKey, setPrivateKey] = useState("");
  const [passphrase, setPassphrase] = useState("");
  const { busy, error, run } = useCreateKey("importada", onCreated, importError);
  const ids = { name: useId(), path: useId(), text: useId(), passphrase: useId() };

  const hasKey = source === "file" ? path !== "" : privateKey.trim() !== "";
  const canSubmit = hasKey && !busy;

  const chooseFile = async () => {
    const chosen = await openDialog({ title: "Elegir llave privada", directory: false, multiple: false });
    const picked = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!picked) return;
    setPath(picked);
    setName((current) => (current === "" ? fileName(picked) : current));
  };

  const submit = () => {
    if (!canSubmit) return;
    const from = source === "pasted" ? { privateKey } : { path };
    void run(() => ApiClient.importKey(name, from, passphrase === "" ? null : passphrase));
  };

  return (
    <Drawer
      title="Importar llave"
      onClose={onClose}
      onSubmit={submit}
      footer={
        <>
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={!canSubmit}>{busy ? "Importando…" : "Importar"}</Button>
        </>
      }
    >
      <div className="host-form key-import">
        <div className="field">
          <label className="field-label" htmlFor={ids.name}>Nombre</label>
          <input id={ids.name} className="input" placeholder="id_ed25519" value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <Segmented small label="Origen" options={sourceOptions} value={source} onChange={setSource} />
        {source === "file" ? (
          <div className="field">
            <label className="field-label" htmlFor={ids.path}>Archivo de la llave privada</label>
            <div className="path-row">
              <input id={ids.path} className="input" spellCheck={false} placeholder="~/.ssh/id_ed25519" value={path} onChange={(e) => setPath(e.target.value)} />
              <Button variant="secondary" onClick={() => void chooseFile()}>Elegir…</Button>
            </div>
          </div>
        ) : (
          <div className="field">
            <label className="field-label" htmlFor={ids.text}>Llave privada (OpenSSH, PEM o PuTTY)</label>
            <textarea
              id={ids.text}
              className="input mono"
              rows={6}
              spellCheck={false}
              placeholder={PEM_HEADER}
              value={privateKey}
              onChange={(e) => setPrivateKey(e.target.value)}
            />
          </div>
        )}
        <div className="field">
          <label className="field-label" htmlFor={ids.passphrase}>Passphrase</label>
          <input
            id={ids.passphrase}
            className="input"
            type="password"
            placeholder="Solo si la llave está cifrada"
            value={passphrase}
            onChange={(e) => setPassphrase(e.target.value)}
          />
        </div>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
