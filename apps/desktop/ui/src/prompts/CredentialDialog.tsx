import { useState, type FormEvent } from "react";
import type { CredentialAnswer, CredentialKind } from "../store/prompts";
import { Button } from "../kit";
import { DialogButtons, DialogFrame } from "./DialogFrame";

const FIELD_NAMES: Record<CredentialKind, string> = {
  password: "Contraseña",
  passphrase: "Passphrase de la llave",
};

export function CredentialDialog({ credential, target, error, onAnswer }: {
  credential: CredentialKind;
  target: string;
  error: string | null;
  onAnswer: (answer: CredentialAnswer | null) => void;
}) {
  const [value, setValue] = useState("");
  const [remember, setRemember] = useState(false);
  const fieldName = FIELD_NAMES[credential];

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (value !== "") onAnswer({ value, remember });
  };

  return (
    <DialogFrame title={`${fieldName} para ${target}`} onCancel={() => onAnswer(null)}>
      <form onSubmit={submit} className="dialog-form">
        {error ? (
          <div className="form-error" role="alert">
            {error}
          </div>
        ) : null}
        <input
          className="input"
          type="password"
          aria-label={fieldName}
          autoFocus
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
        <label className="checkbox">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
          Guardar en el llavero del sistema
        </label>
        <DialogButtons>
          <Button variant="ghost" onClick={() => onAnswer(null)}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={value === ""}>Continuar</Button>
        </DialogButtons>
      </form>
    </DialogFrame>
  );
}
