// The retry loop every connecting operation runs in: host-key questions, and
// passwords or passphrases asked and retried, at most six attempts.

import type { Channel } from "../bridge";
import { normalizeError } from "../api/errors";
import type { ConnRequest, HostKeyEvent, SessionEvent, Host } from "../api/types";
import type { CredentialAnswer, CredentialKind } from "./prompts";

export const MAX_ATTEMPTS = 6;
export const PASSWORD_REJECTED = "El servidor rechazó la contraseña.";
export const WRONG_PASSPHRASE = "La passphrase no es correcta.";

export type ConnectOperation<T> = (request: ConnRequest, onEvent: Channel<SessionEvent>) => Promise<T>;

export interface ConnectionDeps {
  hostById(id: string): Host | undefined;
  askHostKey(event: HostKeyEvent): Promise<boolean>;
  askCredential(credential: CredentialKind, target: string, error: string | null): Promise<CredentialAnswer | null>;
  respondHostKey(requestId: string, accept: boolean): Promise<unknown>;
  openChannel(handler: (event: SessionEvent) => void): Channel<SessionEvent>;
  /** An accepted server key has been stored (the attempt that asked has ended). */
  knownHostSaved(): void;
}

interface Ask {
  credential: CredentialKind;
  error: string | null;
}

/** What a failure asks the user for; null when it is handed to the caller. */
function credentialFor(code: string, attempt: ConnRequest, signsInByPassword: boolean): Ask | null {
  switch (code) {
    case "needs_password":
      return { credential: "password", error: null };
    case "auth_failed":
      // Only a password typed in this loop is asked again; a saved one that the
      // server rejects is reported.
      return signsInByPassword && attempt.password ? { credential: "password", error: PASSWORD_REJECTED } : null;
    case "needs_passphrase":
      return { credential: "passphrase", error: attempt.passphrase !== undefined ? WRONG_PASSPHRASE : null };
    default:
      return null;
  }
}

export async function runWithConnection<T>(
  deps: ConnectionDeps,
  request: ConnRequest,
  label: string,
  operation: ConnectOperation<T>,
  onEvent?: (event: SessionEvent) => void,
): Promise<T | null> {
  let attempt: ConnRequest = { ...request };
  const host = request.hostId != null ? deps.hostById(request.hostId) : undefined;
  const signsInByPassword = host === undefined || host.auth.kind === "password";

  for (let n = 0; n < MAX_ATTEMPTS; n++) {
    let current = true;
    let keyAccepted = false;
    const channel = deps.openChannel((event) => {
      if (!current) return;
      if (event.type === "hostKey") {
        // A failing answer goes to the global error hook.
        void deps.askHostKey(event).then((accept) => {
          keyAccepted ||= accept;
          return deps.respondHostKey(event.requestId, accept);
        });
      } else {
        onEvent?.(event);
      }
    });

    let failure: unknown;
    try {
      return await operation(attempt, channel);
    } catch (e) {
      failure = e;
    } finally {
      // The back end stores an accepted key before it signs in: once the attempt is
      // over, whatever its end, the key is in the list.
      if (keyAccepted) deps.knownHostSaved();
    }
    current = false;
    channel.close();

    const error = normalizeError(failure);
    const ask = credentialFor(error.code, attempt, signsInByPassword);
    if (ask === null) throw error;

    // Every attempt that failed for want of a credential asks for it; after the
    // sixth has asked, the loop gives up whatever is answered.
    const answer = await deps.askCredential(ask.credential, label, ask.error);
    if (answer === null) return null;
    attempt = { ...attempt, [ask.credential]: answer.value, remember: answer.remember };
  }
  return null;
}
