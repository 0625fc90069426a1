import { PendingScreen } from "../PendingScreen";

export function SnippetsScreen(_props: { canRun: boolean; onRun: (command: string) => void }) {
  return <PendingScreen title="Snippets" icon="code" />;
}
