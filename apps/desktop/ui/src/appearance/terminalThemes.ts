import { accentById } from "./accents";
import type { ResolvedTheme } from "./theme";

export interface TerminalColors {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

export interface TerminalTheme {
  id: string;
  label: string;
  colors: TerminalColors;
}

/** Background, foreground, cursor, selection, then the eight colours and the eight bright ones. */
export function makeTerminalTheme(
  background: string,
  foreground: string,
  cursor: string,
  selection: string,
  ansi: readonly string[],
  bright: readonly string[],
): TerminalColors {
  const [black, red, green, yellow, blue, magenta, cyan, white] = ansi;
  const [brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, brightCyan, brightWhite] = bright;
  return {
    background, foreground, cursor, cursorAccent: background, selectionBackground: selection,
    black, red, green, yellow, blue, magenta, cyan, white,
    brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, brightCyan, brightWhite,
  };
}

const split = (s: string) => s.split(" ");
const SOLARIZED = split("#073642 #DC322F #859900 #B58900 #268BD2 #D33682 #2AA198 #EEE8D5");
const SOLARIZED_BRIGHT = split("#002B36 #CB4B16 #586E75 #657B83 #839496 #6C71C4 #93A1A1 #FDF6E3");

const theme = (id: string, label: string, bg: string, fg: string, cursor: string, sel: string, ansi: string, bright: string): TerminalTheme => ({
  id, label, colors: makeTerminalTheme(bg, fg, cursor, sel, split(ansi), split(bright)),
});

export const terminalThemes: readonly TerminalTheme[] = [
  theme("kelo", "Kelo oscuro", "#13151F", "#DFE3EE", "#6AA5FF", "#4C6FB866",
    "#1D2030 #F2626B #3FCF8E #E8C15A #5B9CF6 #B88CF2 #3FC7D4 #C9CEDE", "#5A6178 #FF7D84 #66E0A6 #F3D27A #82B4FF #CBA6F7 #6BD8E2 #F1F3F8"),
  theme("kelo-light", "Kelo claro", "#FBFCFD", "#1D2230", "#1F5FD6", "#2A6CF033",
    "#1D2230 #D23C48 #1A8A55 #9A6D00 #2563C9 #8A3FC7 #0F7C8A #C3C9D6", "#6A7186 #E0535E #22A066 #B58300 #3B78DD #A055DA #13909F #FFFFFF"),
  theme("dracula", "Dracula", "#282A36", "#F8F8F2", "#F8F8F2", "#44475A",
    "#21222C #FF5555 #50FA7B #F1FA8C #BD93F9 #FF79C6 #8BE9FD #F8F8F2", "#6272A4 #FF6E6E #69FF94 #FFFFA5 #D6ACFF #FF92DF #A4FFFF #FFFFFF"),
  { id: "solarized-dark", label: "Solarized oscuro", colors: makeTerminalTheme("#002B36", "#839496", "#93A1A1", "#073642", SOLARIZED, SOLARIZED_BRIGHT) },
  { id: "solarized-light", label: "Solarized claro", colors: makeTerminalTheme("#FDF6E3", "#657B83", "#586E75", "#EEE8D5", SOLARIZED, SOLARIZED_BRIGHT) },
  theme("nord", "Nord", "#2E3440", "#D8DEE9", "#D8DEE9", "#434C5E",
    "#3B4252 #BF616A #A3BE8C #EBCB8B #81A1C1 #B48EAD #88C0D0 #E5E9F0", "#4C566A #BF616A #A3BE8C #EBCB8B #81A1C1 #B48EAD #8FBCBB #ECEFF4"),
  theme("gruvbox", "Gruvbox", "#282828", "#EBDBB2", "#EBDBB2", "#504945",
    "#282828 #CC241D #98971A #D79921 #458588 #B16286 #689D6A #A89984", "#928374 #FB4934 #B8BB26 #FABD2F #83A598 #D3869B #8EC07C #EBDBB2"),
  theme("one-dark", "One Dark", "#282C34", "#ABB2BF", "#528BFF", "#3E4451",
    "#282C34 #E06C75 #98C379 #E5C07B #61AFEF #C678DD #56B6C2 #ABB2BF", "#5C6370 #E06C75 #98C379 #E5C07B #61AFEF #C678DD #56B6C2 #FFFFFF"),
  theme("tokyo-night", "Tokyo Night", "#1A1B26", "#C0CAF5", "#C0CAF5", "#33467C",
    "#15161E #F7768E #9ECE6A #E0AF68 #7AA2F7 #BB9AF7 #7DCFFF #A9B1D6", "#414868 #F7768E #9ECE6A #E0AF68 #7AA2F7 #BB9AF7 #7DCFFF #C0CAF5"),
  theme("catppuccin", "Catppuccin Mocha", "#1E1E2E", "#CDD6F4", "#F5E0DC", "#45475A",
    "#45475A #F38BA8 #A6E3A1 #F9E2AF #89B4FA #F5C2E7 #94E2D5 #BAC2DE", "#585B70 #F38BA8 #A6E3A1 #F9E2AF #89B4FA #F5C2E7 #94E2D5 #A6ADC8"),
  theme("monokai", "Monokai", "#272822", "#F8F8F2", "#F8F8F0", "#49483E",
    "#272822 #F92672 #A6E22E #F4BF75 #66D9EF #AE81FF #A1EFE4 #F8F8F2", "#75715E #F92672 #A6E22E #F4BF75 #66D9EF #AE81FF #A1EFE4 #F9F8F5"),
];

function themeById(id: string): TerminalTheme {
  return terminalThemes.find((t) => t.id === id) ?? terminalThemes[0];
}

/**
 * The terminal's colours for the preferences: the chosen theme, or for "auto" the
 * app's own dark or light theme with the cursor in the accent's text colour.
 */
export function terminalColors(preferences: { theme: string; accent: string }, resolved: ResolvedTheme): TerminalColors {
  if (preferences.theme !== "auto") return themeById(preferences.theme).colors;
  const accent = accentById(preferences.accent);
  const base = themeById(resolved === "dark" ? "kelo" : "kelo-light").colors;
  return { ...base, cursor: resolved === "dark" ? accent.textDark : accent.textLight };
}
