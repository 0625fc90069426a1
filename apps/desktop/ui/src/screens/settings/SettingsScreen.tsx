// The home view "Ajustes": a navigation of six panes, each editing the preferences live.

import { useState } from "react";
import { Icon, type IconName } from "../../kit";
import { useUpdates } from "../../updates/UpdateProvider";
import { SettingsAbout } from "./SettingsAbout";
import { SettingsAppearance } from "./SettingsAppearance";
import { SettingsInput } from "./SettingsInput";
import { SettingsShortcuts } from "./SettingsShortcuts";
import { SettingsTerminal } from "./SettingsTerminal";
import { SettingsUpdates } from "./SettingsUpdates";
import "./settings.css";

type PaneId = "appearance" | "terminal" | "input" | "updates" | "shortcuts" | "about";

const panes: readonly { id: PaneId; label: string; icon: IconName }[] = [
  { id: "appearance", label: "Apariencia", icon: "palette" },
  { id: "terminal", label: "Terminal", icon: "terminal" },
  { id: "input", label: "Teclado y ratón", icon: "keyboard" },
  { id: "updates", label: "Actualizaciones", icon: "refresh" },
  { id: "shortcuts", label: "Atajos", icon: "bolt" },
  { id: "about", label: "Acerca de", icon: "info" },
];

function Pane({ id }: { id: PaneId }) {
  switch (id) {
    case "appearance":
      return <SettingsAppearance />;
    case "terminal":
      return <SettingsTerminal />;
    case "input":
      return <SettingsInput />;
    case "updates":
      return <SettingsUpdates />;
    case "shortcuts":
      return <SettingsShortcuts />;
    case "about":
      return <SettingsAbout />;
  }
}

export function SettingsScreen() {
  const [chosen, setChosen] = useState<PaneId>("appearance");
  const { status } = useUpdates();
  return (
    <div className="settings">
      <nav className="set-nav" aria-label="Categorías de ajustes">
        <h1 className="set-nav-title">Ajustes</h1>
        {panes.map((pane) => (
          <button
            key={pane.id}
            type="button"
            className="set-nav-item"
            aria-current={pane.id === chosen ? "page" : undefined}
            onClick={() => setChosen(pane.id)}
          >
            <Icon name={pane.icon} />
            <span>{pane.label}</span>
            {pane.id === "updates" && status === "ready" ? (
              <span className="set-nav-dot" role="img" aria-label="Actualización lista" title="Actualización lista" />
            ) : null}
          </button>
        ))}
      </nav>
      <div className="set-body">
        <Pane id={chosen} />
      </div>
    </div>
  );
}
