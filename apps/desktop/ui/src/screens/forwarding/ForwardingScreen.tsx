import { PendingScreen } from "../PendingScreen";

export function ForwardingScreen() {
  return <PendingScreen title="Port forwarding" icon="tunnel" />;
}
