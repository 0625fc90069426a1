import type { HostKeyEvent } from "../api/types";

export interface CredentialAnswer {
  value: string;
  remember: boolean;
}

export type CredentialKind = "password" | "passphrase";

/** What a caller asks; the queue adds the function that answers it. */
export type PromptRequest =
  | { kind: "confirm"; title: string; message: string; action: string; danger: boolean }
  | { kind: "input"; title: string; label: string; initial: string; action: string }
  | { kind: "hostKey"; request: HostKeyEvent }
  | { kind: "credential"; credential: CredentialKind; target: string; error: string | null };

export type Prompt = PromptRequest & { resolve: (answer: unknown) => void };

/** How each kind turns the dialog's answer into its caller's value. */
export function promptAnswer(prompt: PromptRequest, answer: unknown): unknown {
  switch (prompt.kind) {
    case "hostKey":
    case "confirm":
      return answer === true;
    case "credential":
      return answer;
    case "input":
      return typeof answer === "string" ? answer : null;
  }
}
