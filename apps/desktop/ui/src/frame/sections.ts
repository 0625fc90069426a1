import type { IconName } from "../kit";

export type SectionId = "hosts" | "keychain" | "forwarding" | "snippets" | "known";
export type HomeViewId = SectionId | "settings";

export interface Section {
  id: SectionId;
  label: string;
  icon: IconName;
}

export const sections: readonly Section[] = [
  { id: "hosts", label: "Hosts", icon: "server" },
  { id: "keychain", label: "Keychain", icon: "key" },
  { id: "forwarding", label: "Port forwarding", icon: "tunnel" },
  { id: "snippets", label: "Snippets", icon: "code" },
  { id: "known", label: "Known hosts", icon: "shieldCheck" },
];

export const settingsView = { id: "settings" as const, label: "Ajustes", icon: "gear" as IconName };
