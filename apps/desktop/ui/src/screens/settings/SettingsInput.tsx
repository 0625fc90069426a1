import { isMac } from "../../frame/platform";
import { Toggle } from "../../kit";
import { useAppData } from "../../store/AppData";
import type { UiPreferences } from "../../store/preferences";
import { SettingRow, SettingsPane, SettingsSection } from "./SettingRow";

type Flag = "copyOnSelect" | "rightClickPaste" | "optionAsMeta" | "confirmClose";

const rows: readonly { key: Flag; label: string; hint: string; toggle?: string; macOnly?: boolean }[] = [
  { key: "copyOnSelect", label: "Copiar al seleccionar", hint: "Lo que selecciones en la terminal se copia al portapapeles." },
  { key: "rightClickPaste", label: "Clic derecho para pegar", hint: "Como en PuTTY: con selección copia; sin selección, pega." },
  { key: "optionAsMeta", label: "Option como Meta", hint: "Necesario para atajos de Emacs y de la shell como Option+B.", macOnly: true },
  {
    key: "confirmClose",
    label: "Confirmar al cerrar sesiones activas",
    hint: "Evita cerrar por error una pestaña conectada.",
    toggle: "Confirmar al cerrar",
  },
];

export function SettingsInput() {
  const { settings, updateSettings } = useAppData();
  return (
    <SettingsPane title="Teclado y ratón" text="Cómo copias, pegas y cierras sesiones.">
      <SettingsSection>
        {rows
          .filter((row) => isMac || !row.macOnly)
          .map((row) => (
            <SettingRow key={row.key} label={row.label} hint={row.hint}>
              <Toggle
                label={row.toggle ?? row.label}
                checked={settings[row.key]}
                onChange={(on) => updateSettings({ [row.key]: on } as Partial<UiPreferences>)}
              />
            </SettingRow>
          ))}
      </SettingsSection>
    </SettingsPane>
  );
}
