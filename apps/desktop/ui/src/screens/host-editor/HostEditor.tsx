// The side sheet that creates or edits a saved host.

import { useId, useMemo, useState, type ReactNode } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { Host, QuickTarget } from "../../api/types";
import { openDialog } from "../../bridge";
import { Button, Drawer, Icon, Segmented } from "../../kit";
import { useAppData } from "../../store/AppData";
import { buildHostInput, initialForm, keyOptionText, type AuthKind, type HostForm, type KeySource, type SecretField } from "./hostForm";

export interface HostEditorProps {
  host: Host | null;
  draft?: QuickTarget;
  onClose: () => void;
  onSaved: (host: Host) => void;
}

const ADDRESS_PLACEHOLDER = "servidor.interno o 10.0.0.5";
const PEM_HEADER = "-----BEGIN OPENSSH PRIVATE KEY-----";

const authOptions = [
  { value: "password" as const, label: "Contraseña" },
  { value: "key" as const, label: "Llave SSH" },
  { value: "agent" as const, label: "ssh-agent" },
];
const sourceOptions = [
  { value: "keychain" as const, label: "Keychain" },
  { value: "file" as const, label: "Archivo" },
  { value: "pasted" as const, label: "Pegar llave" },
];
const secretWords: Record<SecretField, string> = { password: "Contraseña", privateKey: "Llave", passphrase: "Passphrase" };

function Field({ label, children, extra }: { label: string; children: (id: string) => ReactNode; extra?: ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>{label}</label>
      {extra}
      {children(id)}
    </div>
  );
}

export function HostEditor({ host, draft, onClose, onSaved }: HostEditorProps) {
  const { hosts, keys } = useAppData();
  const [form, setForm] = useState<HostForm>(() => initialForm(host, draft, keys));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<HostForm>) => setForm((f) => ({ ...f, ...patch }));

  const groups = useMemo(
    () => [...new Set(hosts.map((h) => h.group ?? "").filter((g) => g !== ""))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)),
    [hosts],
  );

  /** A saved secret still kept: its line shows and the field may stay empty. */
  const kept = (field: SecretField) => host?.savedSecrets[field] === true && !form.remove[field];
  const savedLine = (field: SecretField) =>
    kept(field) ? (
      <div className="saved-secret">
        <Icon name="shield" size={13} />
        <span>{secretWords[field]} guardada en el llavero.</span>
        <button type="button" className="link-btn" onClick={() => set({ remove: { ...form.remove, [field]: true } })}>Quitar</button>
      </div>
    ) : null;

  const chooseKeyFile = async () => {
    const chosen = await openDialog({ title: "Elegir llave privada", directory: false, multiple: false });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) set({ keyPath: path });
  };

  const save = async () => {
    setError(null);
    const built = buildHostInput(form, host);
    if ("error" in built) return setError(built.error);
    setSaving(true);
    try {
      onSaved(await ApiClient.saveHost(built.input));
    } catch (failure) {
      setError(normalizeError(failure).message);
    } finally {
      setSaving(false);
    }
  };

  const passphraseField = (
    <Field label="Passphrase" extra={savedLine("passphrase")}>
      {(id) => (
        <input id={id} className="input" type="password" placeholder="Solo si la llave está cifrada" value={form.passphrase} onChange={(e) => set({ passphrase: e.target.value })} />
      )}
    </Field>
  );

  return (
    <Drawer
      title={host ? `Editar ${host.label}` : "Nuevo host"}
      onClose={onClose}
      onSubmit={() => void save()}
      footer={
        <>
          <span className="spacer" />
          <Button variant="ghost" onClick={onClose}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={saving}>{saving ? "Guardando…" : "Guardar"}</Button>
        </>
      }
    >
      <div className="host-form">
        <div className="field-row">
          <Field label="Dirección">
            {(id) => (
              <input id={id} className="input" required autoFocus spellCheck={false} placeholder={ADDRESS_PLACEHOLDER} value={form.hostname} onChange={(e) => set({ hostname: e.target.value })} />
            )}
          </Field>
          <div className="field-port">
            <Field label="Puerto">
              {(id) => <input id={id} className="input" inputMode="numeric" value={form.port} onChange={(e) => set({ port: e.target.value })} />}
            </Field>
          </div>
        </div>
        <Field label="Usuario">
          {(id) => (
            <input id={id} className="input" required spellCheck={false} autoCapitalize="off" placeholder="root" value={form.username} onChange={(e) => set({ username: e.target.value })} />
          )}
        </Field>
        <Field label="Nombre">
          {(id) => <input id={id} className="input" placeholder={form.hostname || "Igual que la dirección"} value={form.label} onChange={(e) => set({ label: e.target.value })} />}
        </Field>
        <Field label="Grupo">
          {(id) => <input id={id} className="input" list="host-groups" placeholder="Producción, staging…" value={form.group} onChange={(e) => set({ group: e.target.value })} />}
        </Field>
        <datalist id="host-groups">
          {groups.map((g) => <option key={g} value={g} />)}
        </datalist>

        <fieldset className="auth-set">
          <legend className="field-label">Autenticación</legend>
          <Segmented label="Autenticación" options={authOptions} value={form.authKind} onChange={(authKind: AuthKind) => set({ authKind })} />

          {form.authKind === "password" ? (
            <Field label="Contraseña" extra={savedLine("password")}>
              {(id) => (
                <input
                  id={id}
                  className="input"
                  type="password"
                  placeholder={kept("password") ? "Déjala vacía para conservarla" : "Opcional: se pide al conectar"}
                  value={form.password}
                  onChange={(e) => set({ password: e.target.value })}
                />
              )}
            </Field>
          ) : null}

          {form.authKind === "key" ? (
            <>
              <Segmented small label="Origen de la llave" options={sourceOptions} value={form.keySource} onChange={(keySource: KeySource) => set({ keySource })} />
              {form.keySource === "keychain" ? (
                keys.length === 0 ? (
                  <p className="hint">Tu Keychain está vacío. Genera o importa una llave en la sección Keychain y vuelve aquí.</p>
                ) : (
                  <Field label="Llave">
                    {(id) => (
                      <select id={id} className="select" value={form.keyId ?? ""} onChange={(e) => set({ keyId: e.target.value })}>
                        {keys.map((k) => <option key={k.id} value={k.id}>{keyOptionText(k)}</option>)}
                      </select>
                    )}
                  </Field>
                )
              ) : null}
              {form.keySource === "file" ? (
                <>
                  <Field label="Ruta de la llave privada">
                    {(id) => (
                      <div className="path-row">
                        <input id={id} className="input" spellCheck={false} placeholder="~/.ssh/id_ed25519" value={form.keyPath} onChange={(e) => set({ keyPath: e.target.value })} />
                        <Button variant="secondary" onClick={() => void chooseKeyFile()}>Elegir…</Button>
                      </div>
                    )}
                  </Field>
                  {passphraseField}
                </>
              ) : null}
              {form.keySource === "pasted" ? (
                <>
                  <Field label="Llave privada (OpenSSH o PuTTY)" extra={savedLine("privateKey")}>
                    {(id) => (
                      <textarea
                        id={id}
                        className="input mono"
                        rows={5}
                        spellCheck={false}
                        placeholder={kept("privateKey") ? "Déjalo vacío para conservarla" : PEM_HEADER}
                        value={form.privateKey}
                        onChange={(e) => set({ privateKey: e.target.value })}
                      />
                    )}
                  </Field>
                  {passphraseField}
                </>
              ) : null}
            </>
          ) : null}

          {form.authKind === "agent" ? <p className="hint">Kelo usará las llaves cargadas en tu ssh-agent (o Pageant en Windows).</p> : null}
        </fieldset>

        <p className="hint">
          <Icon name="shield" size={13} /> Las contraseñas y llaves se guardan en el llavero del sistema, nunca en el disco en texto plano.
        </p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </div>
    </Drawer>
  );
}
