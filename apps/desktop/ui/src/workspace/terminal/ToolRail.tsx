import { Icon, IconButton, type IconName } from "../../kit";

export interface RailTool {
  label: string;
  icon: IconName;
  pressed?: boolean;
  onClick: () => void;
}

/** The session's tool buttons at the tab's right edge. */
export function ToolRail({ tools }: { tools: RailTool[] }) {
  return (
    <nav className="tool-rail" aria-label="Herramientas de la sesión">
      {tools.map((tool) => (
        <IconButton
          key={tool.label}
          label={tool.label}
          className="rail-btn"
          aria-pressed={tool.pressed === undefined ? undefined : tool.pressed}
          onClick={tool.onClick}
        >
          <Icon name={tool.icon} size={17} />
        </IconButton>
      ))}
    </nav>
  );
}
