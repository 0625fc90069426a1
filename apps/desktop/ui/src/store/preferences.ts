/** The user's preferences, stored whole under the settings key "ui". */
export interface UiPreferences {
  appTheme: string;
  accent: string;
  theme: string;
  fontFamily: string;
  fontSize: number;
  lineHeight: number;
  cursorStyle: "block" | "bar" | "underline";
  cursorBlink: boolean;
  scrollback: number;
  copyOnSelect: boolean;
  rightClickPaste: boolean;
  optionAsMeta: boolean;
  confirmClose: boolean;
  hostsView: "grid" | "list";
  hostsSort: "name" | "recent";
  autoUpdate: boolean;
}

export const UI_SETTINGS_KEY = "ui";

export const defaultPreferences: UiPreferences = {
  appTheme: "system",
  accent: "blue",
  theme: "auto",
  fontFamily: "jetbrains",
  fontSize: 13.5,
  lineHeight: 1.2,
  cursorStyle: "block",
  cursorBlink: true,
  scrollback: 20000,
  copyOnSelect: false,
  rightClickPaste: false,
  optionAsMeta: true,
  confirmClose: true,
  hostsView: "grid",
  hostsSort: "name",
  autoUpdate: true,
};

/** The defaults with the stored keys laid over them; keys unknown here are kept. */
export function mergePreferences(stored: unknown): UiPreferences {
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return { ...defaultPreferences };
  return { ...defaultPreferences, ...(stored as Partial<UiPreferences>) };
}
