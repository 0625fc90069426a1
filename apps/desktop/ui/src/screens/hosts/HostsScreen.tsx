import type { Host, QuickTarget } from "../../api/types";
import { PendingScreen } from "../PendingScreen";

export interface HostsScreenProps {
  connectedHostIds: ReadonlySet<string>;
  onConnect: (host: Host) => void;
  onSftp: (host: Host) => void;
  onQuickConnect: (target: QuickTarget) => void;
  onEdit: (host: Host | null) => void;
  onInstallKey: (host: Host) => void;
}

export function HostsScreen(_props: HostsScreenProps) {
  return <PendingScreen title="Hosts" icon="server" />;
}
