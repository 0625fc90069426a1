import { PendingScreen } from "../PendingScreen";

export function KeychainScreen(_props: { onInstall: (keyId: string) => void }) {
  return <PendingScreen title="Keychain" icon="key" />;
}
