import { Fragment } from "react";
import { isMac } from "../../frame/platform";
import { SettingsPane, SettingsSection } from "./SettingRow";

const shortcuts: readonly [action: string, mac: string, other: string][] = [
  ["Buscar hosts, snippets y acciones", "⌘K", "Ctrl+Shift+K"],
  ["Nueva terminal local", "⌘T", "Ctrl+Shift+T"],
  ["Nuevo host", "⌘N", "Ctrl+Shift+N"],
  ["Cerrar pestaña", "⌘W", "Ctrl+Shift+W"],
  ["Buscar en la terminal", "⌘F", "Ctrl+Shift+F"],
  ["Dividir panel", "⌘D", "Ctrl+Shift+D"],
  ["Ir a una pestaña", "⌘1 … ⌘9", "Ctrl+1 … Ctrl+9"],
  ["Copiar y pegar en la terminal", "⌘C / ⌘V", "Ctrl+Shift+C / V"],
  ["Ajustes", "⌘,", "—"],
];

const RANGE = " … ";

/** Key caps of one combination; a range is two caps joined by " … ". */
function Keys({ text }: { text: string }) {
  return (
    <span className="set-keys">
      {text.split(RANGE).map((keys, i) => (
        <Fragment key={i}>
          {i > 0 ? RANGE : null}
          <kbd className="key-cap">{keys}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

export function SettingsShortcuts() {
  return (
    <SettingsPane title="Atajos" text="Todo lo frecuente está a una combinación de teclas.">
      <SettingsSection>
        <ul className="set-shortcuts">
          {shortcuts.map(([action, mac, other]) => (
            <li key={action} className="set-row">
              <span className="set-row-label">{action}</span>
              <Keys text={isMac ? mac : other} />
            </li>
          ))}
        </ul>
      </SettingsSection>
    </SettingsPane>
  );
}
