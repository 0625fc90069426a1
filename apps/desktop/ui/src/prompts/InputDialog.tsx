import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { Button } from "../kit";
import { DialogButtons, DialogFrame } from "./DialogFrame";

export function InputDialog({ title, label, initial, action, onAnswer }: {
  title: string;
  label: string;
  initial: string;
  action: string;
  onAnswer: (text: string | null) => void;
}) {
  const [value, setValue] = useState(initial);
  const fieldId = useId();
  const field = useRef<HTMLInputElement>(null);
  const trimmed = value.trim();

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (trimmed !== "") onAnswer(trimmed);
  };

  return (
    <DialogFrame title={title} onCancel={() => onAnswer(null)}>
      <form onSubmit={submit} className="dialog-form">
        <label className="field-label" htmlFor={fieldId}>
          {label}
        </label>
        <input
          id={fieldId}
          ref={field}
          className="input"
          spellCheck={false}
          value={value}
          onChange={(e) => setValue(e.target.value)}
        />
        <DialogButtons>
          <Button variant="ghost" onClick={() => onAnswer(null)}>Cancelar</Button>
          <Button variant="primary" type="submit" disabled={trimmed === ""}>{action}</Button>
        </DialogButtons>
      </form>
    </DialogFrame>
  );
}
