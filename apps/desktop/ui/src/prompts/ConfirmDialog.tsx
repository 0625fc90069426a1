import { Button } from "../kit";
import { DialogButtons, DialogFrame } from "./DialogFrame";

export function ConfirmDialog({ title, message, action, danger, onAnswer }: {
  title: string;
  message: string;
  action: string;
  danger: boolean;
  onAnswer: (ok: boolean) => void;
}) {
  return (
    <DialogFrame title={title} danger={danger} onCancel={() => onAnswer(false)}>
      <p>{message}</p>
      <DialogButtons>
        <Button variant="ghost" autoFocus={danger} onClick={() => onAnswer(false)}>Cancelar</Button>
        <Button variant={danger ? "danger" : "primary"} autoFocus={!danger} onClick={() => onAnswer(true)}>
          {action}
        </Button>
      </DialogButtons>
    </DialogFrame>
  );
}
