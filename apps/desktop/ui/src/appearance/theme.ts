import { useEffect, useState } from "react";
import { setWindowTheme } from "../bridge";
import { accentById } from "./accents";

export type AppTheme = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const APPEARANCE_KEY = "kelo.appearance";
const DARK_QUERY = "(prefers-color-scheme: dark)";
const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

export function resolveTheme(appTheme: string): ResolvedTheme {
  if (appTheme === "light" || appTheme === "dark") return appTheme;
  return window.matchMedia(DARK_QUERY).matches ? "dark" : "light";
}

/** The resolved theme, following the system's preference live while appTheme is "system". */
export function useResolvedTheme(appTheme: string): ResolvedTheme {
  const [resolved, setResolved] = useState<ResolvedTheme>(() => resolveTheme(appTheme));
  useEffect(() => {
    setResolved(resolveTheme(appTheme));
    if (appTheme !== "system") return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = () => setResolved(query.matches ? "dark" : "light");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [appTheme]);
  return resolved;
}

/** Puts theme and accent on the root element, remembers them for the next first paint and tells the window. */
export function applyAppearance(appTheme: string, resolved: ResolvedTheme, accentId: string, animate: boolean): void {
  const accent = accentById(accentId);
  const root = document.documentElement;
  const change = () => {
    root.dataset.theme = resolved;
    root.style.setProperty("--accent", accent.fill);
    root.style.setProperty("--accent-hover", accent.hover);
    root.style.setProperty("--accent-on", accent.on);
    root.style.setProperty("--accent-text", resolved === "dark" ? accent.textDark : accent.textLight);
    root.style.colorScheme = resolved;
  };

  const currentAccent = getComputedStyle(root).getPropertyValue("--accent").trim().toLowerCase();
  const visible = root.dataset.theme !== resolved || currentAccent !== accent.fill;
  const canTransition =
    typeof document.startViewTransition === "function" && !window.matchMedia(REDUCED_MOTION_QUERY).matches;
  if (animate && visible && canTransition) document.startViewTransition(change);
  else change();

  try {
    localStorage.setItem(APPEARANCE_KEY, JSON.stringify({ theme: appTheme, accent: accentId }));
  } catch {
    // Storage refused: the next start paints the default appearance first.
  }
  setWindowTheme(appTheme === "system" ? null : resolved).catch(() => {});
}

/** First-paint appearance from the copy in local storage; runs before anything renders. */
export function applyStoredAppearance(): void {
  let stored: { theme?: unknown; accent?: unknown } = {};
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(APPEARANCE_KEY) ?? "{}");
    if (parsed !== null && typeof parsed === "object") stored = parsed;
  } catch {
    // Not JSON: treated as nothing stored.
  }
  const theme = typeof stored.theme === "string" ? stored.theme : "system";
  const accent = typeof stored.accent === "string" ? stored.accent : "blue";
  applyAppearance(theme, resolveTheme(theme), accent, false);
}
