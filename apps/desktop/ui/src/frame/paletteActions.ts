import type { PaletteAction } from "../palette/CommandPalette";
import type { UiPreferences } from "../store/preferences";
import { sections, settingsView, type HomeViewId } from "./sections";

export interface PaletteActionHandlers {
  openLocal(): void;
  newHost(): void;
  goTo(view: HomeViewId): void;
  updateSettings(patch: Partial<UiPreferences>): void;
  checkUpdates(): void;
}

/** The frame's own palette entries, after the hosts and snippets. */
export function paletteActions(h: PaletteActionHandlers): PaletteAction[] {
  return [
    { id: "a-local", label: "Nueva terminal local", icon: "terminal", group: "Acciones", action: h.openLocal },
    { id: "a-host", label: "Nuevo host", icon: "plus", group: "Acciones", action: h.newHost },
    { id: "a-key", label: "Generar llave SSH", icon: "key", group: "Acciones", action: () => h.goTo("keychain") },
    ...sections.map((s): PaletteAction => ({
      id: "go-" + s.id, label: "Ir a " + s.label, icon: s.icon, group: "Navegar", action: () => h.goTo(s.id),
    })),
    { id: "go-settings", label: "Ir a " + settingsView.label, icon: "gear", group: "Navegar", action: () => h.goTo("settings") },
    { id: "t-dark", label: "Tema oscuro", icon: "moon", group: "Apariencia", action: () => h.updateSettings({ appTheme: "dark" }) },
    { id: "t-light", label: "Tema claro", icon: "sun", group: "Apariencia", action: () => h.updateSettings({ appTheme: "light" }) },
    { id: "t-system", label: "Tema del sistema", icon: "monitor", group: "Apariencia", action: () => h.updateSettings({ appTheme: "system" }) },
    { id: "u-check", label: "Buscar actualizaciones", icon: "refresh", group: "Acciones", action: h.checkUpdates },
  ];
}
