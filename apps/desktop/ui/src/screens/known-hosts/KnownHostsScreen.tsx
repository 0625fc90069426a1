import { PendingScreen } from "../PendingScreen";

export function KnownHostsScreen() {
  return <PendingScreen title="Known hosts" icon="shieldCheck" />;
}
