/** The one shape every failure is shown in. */
export interface AppError {
  code: string;
  message: string;
}

/**
 * A command error object passes through as it is; anything else (the plain texts the
 * IPC layer answers with, anything thrown) becomes code "other" with its text.
 */
export function normalizeError(failure: unknown): AppError {
  if (failure !== null && typeof failure === "object" && "code" in failure && "message" in failure) {
    return failure as AppError;
  }
  return { code: "other", message: String(failure) };
}
