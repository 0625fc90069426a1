import type { CSSProperties } from "react";
import { accentById, accents } from "../../appearance/accents";
import { fontCss } from "../../appearance/fonts";
import { terminalColors, terminalThemes, type TerminalColors } from "../../appearance/terminalThemes";
import { Badge, Icon, type IconName } from "../../kit";
import { useAppData } from "../../store/AppData";
import { SettingsPane, SettingsSection } from "./SettingRow";

const appThemes: readonly { id: "dark" | "light" | "system"; label: string; icon: IconName }[] = [
  { id: "dark", label: "Oscuro", icon: "moon" },
  { id: "light", label: "Claro", icon: "sun" },
  { id: "system", label: "Sistema", icon: "monitor" },
];

const thumbColors = {
  dark: { "--t-window": "#12141d", "--t-base": "#181b26", "--t-raised": "#262a38", "--t-line": "#949ebe47" },
  light: { "--t-window": "#e7eaf0", "--t-base": "#f4f6f9", "--t-raised": "#fff", "--t-line": "#1e284629" },
} as const;

/** A miniature window in one theme, drawn with styles only. */
function WindowThumb({ theme, className }: { theme: "dark" | "light"; className?: string }) {
  return (
    <div className={className ? `thumb ${className}` : "thumb"} style={thumbColors[theme] as CSSProperties}>
      <div className="thumb-bar">
        <i />
        <i />
        <i />
      </div>
      <div className="thumb-side">
        <b />
        <b />
        <b />
      </div>
      <div className="thumb-main">
        <div className="thumb-search" />
        <div className="thumb-cards">
          <i />
          <i />
          <i />
          <i />
        </div>
      </div>
    </div>
  );
}

function ThemeCard({ label, colors, font, chosen, badge, onChoose }: {
  label: string;
  colors: TerminalColors;
  font: string;
  chosen: boolean;
  badge?: string;
  onChoose: () => void;
}) {
  return (
    <button type="button" role="radio" aria-checked={chosen} aria-label={label} className="theme-card" onClick={onChoose}>
      <div className="theme-preview" style={{ background: colors.background, color: colors.foreground, fontFamily: font }}>
        <div>
          <span style={{ color: colors.green }}>deploy@web</span>:<span style={{ color: colors.blue }}>~</span>$ ls
        </div>
        <div>
          <span style={{ color: colors.blue }}>app</span> <span style={{ color: colors.yellow }}>build.sh</span>{" "}
          <span style={{ color: colors.red }}>error.log</span>
        </div>
        <div className="theme-swatches">
          {[colors.red, colors.green, colors.yellow, colors.blue, colors.magenta, colors.cyan].map((c, i) => (
            <i key={i} style={{ background: c }} />
          ))}
        </div>
      </div>
      <div className="theme-name">
        <span>{label}</span>
        {badge ? <Badge>{badge}</Badge> : null}
      </div>
    </button>
  );
}

export function SettingsAppearance() {
  const { settings, resolvedTheme, updateSettings } = useAppData();
  const accent = accentById(settings.accent);
  const font = fontCss(settings.fontFamily);
  return (
    <SettingsPane title="Apariencia" text="El tema y el acento se aplican al momento en toda la ventana, terminales incluidas.">
      <SettingsSection title="Tema">
        <div role="radiogroup" aria-label="Tema de la app" className="app-themes">
          {appThemes.map((t) => {
            const chosen = settings.appTheme === t.id;
            return (
              <button key={t.id} type="button" role="radio" aria-checked={chosen} className="app-theme" onClick={() => updateSettings({ appTheme: t.id })}>
                {t.id === "system" ? (
                  <div className="thumb-system">
                    <WindowThumb theme="light" />
                    <WindowThumb theme="dark" className="thumb-cut" />
                  </div>
                ) : (
                  <WindowThumb theme={t.id} />
                )}
                <span className="app-theme-label">
                  <Icon name={t.icon} size={15} />
                  {t.label}
                  {chosen ? <Icon name="check" size={15} className="app-theme-check" /> : null}
                </span>
              </button>
            );
          })}
        </div>
        {settings.appTheme === "system" ? (
          <p className="set-hint">
            Ahora mismo tu sistema usa el modo {resolvedTheme === "dark" ? "oscuro" : "claro"}; Kelo cambia con él.
          </p>
        ) : null}
      </SettingsSection>

      <SettingsSection title="Color de acento">
        <div className="accent-line">
          <div role="radiogroup" aria-label="Color de acento" className="accent-swatches">
            {accents.map((a) => (
              <button
                key={a.id}
                type="button"
                role="radio"
                aria-checked={a.id === accent.id}
                aria-label={a.label}
                title={a.label}
                className="accent-swatch"
                style={{ background: a.fill, color: a.on }}
                onClick={() => updateSettings({ accent: a.id })}
              >
                {a.id === accent.id ? <Icon name="check" size={15} /> : null}
              </button>
            ))}
          </div>
          <span className="accent-name">{accent.label}</span>
        </div>
        <p className="set-hint">Lo usan los botones principales, la selección y el cursor de la terminal.</p>
      </SettingsSection>

      <SettingsSection title="Tema de la terminal">
        <div role="radiogroup" aria-label="Tema de la terminal" className="theme-cards">
          <ThemeCard
            label="Igual que la app"
            badge="auto"
            colors={terminalColors({ theme: "auto", accent: settings.accent }, resolvedTheme)}
            font={font}
            chosen={settings.theme === "auto"}
            onChoose={() => updateSettings({ theme: "auto" })}
          />
          {terminalThemes.map((t) => (
            <ThemeCard
              key={t.id}
              label={t.label}
              colors={t.colors}
              font={font}
              chosen={settings.theme === t.id}
              onChoose={() => updateSettings({ theme: t.id })}
            />
          ))}
        </div>
      </SettingsSection>
    </SettingsPane>
  );
}
