import { UPDATE_SERVER_HOST } from "./updateServer";

function messageOf(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

const SIGNATURE = /signature/i;
const UNREACHABLE = /network|connect|dns|error sending request|timed? ?out/i;

/** The text shown for a failed check, download or install. */
export function friendlyUpdateError(failure: unknown): string {
  const message = messageOf(failure);
  if (SIGNATURE.test(message)) return "La firma de la actualización no es válida; no se instaló nada.";
  if (UNREACHABLE.test(message)) return `No se pudo contactar con ${UPDATE_SERVER_HOST}. Revisa la conexión.`;
  return message;
}
