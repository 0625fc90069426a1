import { useAppData } from "../store/AppData";
import type { CredentialAnswer } from "../store/prompts";
import { ConfirmDialog } from "./ConfirmDialog";
import { CredentialDialog } from "./CredentialDialog";
import { HostKeyDialog } from "./HostKeyDialog";
import { InputDialog } from "./InputDialog";

/** Shows the first prompt of the queue; each is mounted afresh so its fields start empty. */
export function PromptHost() {
  const { prompts, answerPrompt } = useAppData();
  const prompt = prompts[0];
  if (!prompt) return null;
  const queued = prompts.length;

  switch (prompt.kind) {
    case "hostKey":
      return <HostKeyDialog key={`hk-${prompt.request.requestId}`} request={prompt.request} onAnswer={answerPrompt} />;
    case "credential":
      return (
        <CredentialDialog
          key={`cr-${prompt.target}-${prompt.credential}-${queued}`}
          credential={prompt.credential}
          target={prompt.target}
          error={prompt.error}
          onAnswer={(answer: CredentialAnswer | null) => answerPrompt(answer)}
        />
      );
    case "confirm":
      return (
        <ConfirmDialog
          title={prompt.title}
          message={prompt.message}
          action={prompt.action}
          danger={prompt.danger}
          onAnswer={answerPrompt}
        />
      );
    case "input":
      return (
        <InputDialog
          key={`in-${prompt.title}-${queued}`}
          title={prompt.title}
          label={prompt.label}
          initial={prompt.initial}
          action={prompt.action}
          onAnswer={answerPrompt}
        />
      );
  }
}
