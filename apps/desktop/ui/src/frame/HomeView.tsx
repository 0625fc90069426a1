import type { Host, QuickTarget } from "../api/types";
import { ForwardingScreen } from "../screens/forwarding/ForwardingScreen";
import { HostsScreen } from "../screens/hosts/HostsScreen";
import { KeychainScreen } from "../screens/keychain/KeychainScreen";
import { KnownHostsScreen } from "../screens/known-hosts/KnownHostsScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { SnippetsScreen } from "../screens/snippets/SnippetsScreen";
import type { HomeViewId } from "./sections";

export interface HomeViewProps {
  view: HomeViewId;
  connectedHostIds: ReadonlySet<string>;
  canRunSnippets: boolean;
  onConnect: (host: Host) => void;
  onSftp: (host: Host) => void;
  onQuickConnect: (target: QuickTarget) => void;
  onEdit: (host: Host | null) => void;
  onInstallKey: (preset: { hostId?: string; keyId?: string }) => void;
  onRunSnippet: (command: string) => void;
}

/** Only the selected home screen exists. */
export function HomeView(p: HomeViewProps) {
  switch (p.view) {
    case "hosts":
      return (
        <HostsScreen
          connectedHostIds={p.connectedHostIds}
          onConnect={p.onConnect}
          onSftp={p.onSftp}
          onQuickConnect={p.onQuickConnect}
          onEdit={p.onEdit}
          onInstallKey={(host) => p.onInstallKey({ hostId: host.id })}
        />
      );
    case "keychain":
      return <KeychainScreen onInstall={(keyId) => p.onInstallKey({ keyId })} />;
    case "forwarding":
      return <ForwardingScreen />;
    case "snippets":
      return <SnippetsScreen canRun={p.canRunSnippets} onRun={p.onRunSnippet} />;
    case "known":
      return <KnownHostsScreen />;
    case "settings":
      return <SettingsScreen />;
  }
}
