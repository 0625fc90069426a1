import { fontChoices, fontCss } from "../../appearance/fonts";
import { Segmented, Toggle } from "../../kit";
import { useAppData } from "../../store/AppData";
import type { UiPreferences } from "../../store/preferences";
import { SettingRow, SettingsPane, SettingsSection } from "./SettingRow";

const cursorShapes = [
  { value: "block", label: "Bloque" },
  { value: "bar", label: "Barra" },
  { value: "underline", label: "Subrayado" },
] as const;

const scrollbackChoices = [1000, 5000, 20000, 50000, 100000];
const lineCount = new Intl.NumberFormat("es");

export function SettingsTerminal() {
  const { settings, updateSettings } = useAppData();
  return (
    <SettingsPane title="Terminal" text="Fuente, cursor e historial de todas las sesiones, locales y SSH.">
      <SettingsSection>
        <SettingRow label="Fuente">
          <select className="select" aria-label="Fuente de la terminal" value={settings.fontFamily} onChange={(e) => updateSettings({ fontFamily: e.target.value })}>
            {fontChoices.map((f) => (
              <option key={f.id} value={f.id}>
                {f.label}
              </option>
            ))}
          </select>
        </SettingRow>
        <SettingRow label="Tamaño" hint={`${settings.fontSize} px`}>
          <input
            type="range"
            className="set-slider"
            aria-label="Tamaño de fuente"
            min={10}
            max={24}
            step={0.5}
            value={settings.fontSize}
            onChange={(e) => updateSettings({ fontSize: Number(e.target.value) })}
          />
        </SettingRow>
        <SettingRow label="Interlineado" hint={settings.lineHeight.toFixed(2)}>
          <input
            type="range"
            className="set-slider"
            aria-label="Interlineado"
            min={1}
            max={1.6}
            step={0.05}
            value={settings.lineHeight}
            onChange={(e) => updateSettings({ lineHeight: Number(e.target.value) })}
          />
        </SettingRow>
        <SettingRow label="Forma del cursor">
          <Segmented
            small
            label="Forma del cursor"
            options={cursorShapes}
            value={settings.cursorStyle}
            onChange={(cursorStyle: UiPreferences["cursorStyle"]) => updateSettings({ cursorStyle })}
          />
        </SettingRow>
        <SettingRow label="Cursor parpadeante">
          <Toggle label="Cursor parpadeante" checked={settings.cursorBlink} onChange={(cursorBlink) => updateSettings({ cursorBlink })} />
        </SettingRow>
        <SettingRow label="Historial" hint="Líneas que puedes volver a ver con la rueda del ratón.">
          <select
            className="select"
            aria-label="Líneas de historial"
            value={settings.scrollback}
            onChange={(e) => updateSettings({ scrollback: Number(e.target.value) })}
          >
            {scrollbackChoices.map((n) => (
              <option key={n} value={n}>
                {lineCount.format(n)} líneas
              </option>
            ))}
          </select>
        </SettingRow>
      </SettingsSection>
      <div
        className="set-sample"
        style={{ fontFamily: fontCss(settings.fontFamily), fontSize: `${settings.fontSize}px`, lineHeight: settings.lineHeight }}
      >
        deploy@web-01:~$ tail -f /var/log/nginx/access.log
      </div>
    </SettingsPane>
  );
}
