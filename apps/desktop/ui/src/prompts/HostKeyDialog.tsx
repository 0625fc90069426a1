import type { HostKeyEvent } from "../api/types";
import { Button } from "../kit";
import { DialogButtons, DialogFrame } from "./DialogFrame";

/** The host alone on port 22, else host:port. */
export function serverName(host: string, port: number): string {
  return port === 22 ? host : `${host}:${port}`;
}

export function HostKeyDialog({ request, onAnswer }: { request: HostKeyEvent; onAnswer: (accept: boolean) => void }) {
  const changed = request.previousFingerprint !== null;
  const server = <strong>{serverName(request.host, request.port)}</strong>;
  const refuse = () => onAnswer(false);

  if (!changed) {
    return (
      <DialogFrame title="¿Confías en este servidor?" onCancel={refuse}>
        <p>
          Es la primera vez que te conectas a {server}. Comprueba que la huella coincide con la del servidor.
        </p>
        <dl className="fingerprint-box">
          <dt>Huella ({request.keyType})</dt>
          <dd className="fingerprint">{request.fingerprint}</dd>
        </dl>
        <DialogButtons>
          <Button variant="ghost" onClick={refuse}>Cancelar</Button>
          <Button variant="primary" autoFocus onClick={() => onAnswer(true)}>Confiar y conectar</Button>
        </DialogButtons>
      </DialogFrame>
    );
  }

  return (
    <DialogFrame title="La host key de este servidor cambió" danger onCancel={refuse}>
      <p>
        La huella de {server} no coincide con la que guardaste. Puede deberse a una reinstalación del servidor, o a
        alguien interceptando la conexión. Confírmalo con quien administra el servidor antes de continuar.
      </p>
      <dl className="fingerprint-box">
        <dt>Huella guardada</dt>
        <dd className="fingerprint fingerprint-old">
          <s>{request.previousFingerprint}</s>
        </dd>
        <dt>Huella nueva ({request.keyType})</dt>
        <dd className="fingerprint">{request.fingerprint}</dd>
      </dl>
      <DialogButtons>
        <Button variant="ghost" autoFocus onClick={refuse}>Cancelar</Button>
        <Button variant="danger" onClick={() => onAnswer(true)}>Reemplazar y conectar</Button>
      </DialogButtons>
    </DialogFrame>
  );
}
