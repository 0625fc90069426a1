import type { ITerminalOptions } from "@xterm/xterm";
import { fontCss } from "../../appearance/fonts";
import { terminalColors } from "../../appearance/terminalThemes";
import type { ResolvedTheme } from "../../appearance/theme";
import type { UiPreferences } from "../../store/preferences";

/** The widget's options that follow the user's preferences (set again on every change). */
export function terminalOptions(preferences: UiPreferences, resolved: ResolvedTheme): ITerminalOptions {
  return {
    fontFamily: fontCss(preferences.fontFamily),
    fontSize: preferences.fontSize,
    lineHeight: preferences.lineHeight,
    theme: terminalColors(preferences, resolved),
    cursorStyle: preferences.cursorStyle,
    cursorBlink: preferences.cursorBlink,
    scrollback: preferences.scrollback,
    macOptionIsMeta: preferences.optionAsMeta,
    rightClickSelectsWord: !preferences.rightClickPaste,
  };
}

/** The font the widget measures its cells with: the first family of the list at 13 px. */
export function terminalFontSpec(preferences: UiPreferences): string {
  return "13px " + fontCss(preferences.fontFamily).split(",")[0].trim();
}

/** Resolves once the browser has loaded (or failed to load) the terminal's font. */
export function fontReady(preferences: UiPreferences): Promise<void> {
  return document.fonts.load(terminalFontSpec(preferences)).then(
    () => undefined,
    () => undefined,
  );
}
