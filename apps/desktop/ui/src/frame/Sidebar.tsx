import { PRODUCT_NAME } from "../identity";
import { Icon } from "../kit";
import { useAppData } from "../store/AppData";
import { sections, settingsView, type HomeViewId } from "./sections";
import { UpdateCard } from "./UpdateCard";

export function Sidebar({ current, onSelect, onLocalTerminal }: {
  current: HomeViewId;
  onSelect: (view: HomeViewId) => void;
  onLocalTerminal: () => void;
}) {
  const { activeForwards } = useAppData();
  const running = activeForwards.size;

  const entry = (id: HomeViewId, label: string, icon: Parameters<typeof Icon>[0]["name"], extra?: React.ReactNode) => (
    <button
      key={id}
      type="button"
      className={current === id ? "nav-item nav-item-current" : "nav-item"}
      aria-current={current === id ? "page" : undefined}
      title={label}
      onClick={() => onSelect(id)}
    >
      <Icon name={icon} />
      <span className="nav-label">{label}</span>
      {extra}
    </button>
  );

  return (
    <nav className="sidebar" aria-label="Secciones">
      <div className="brand">
        <span className="brand-mark">
          <Icon name="terminal" size={15} />
        </span>
        <span className="brand-word">{PRODUCT_NAME}</span>
      </div>
      <div className="nav-list">
        {sections.map((s) =>
          entry(
            s.id,
            s.label,
            s.icon,
            s.id === "forwarding" && running > 0 ? (
              <span className="nav-pill" title={`${running} túnel(es) activos`}>
                {running}
              </span>
            ) : undefined,
          ),
        )}
      </div>
      <div className="sidebar-bottom">
        <UpdateCard onNews={() => onSelect("settings")} />
        <button type="button" className="nav-item" title="Terminal local" onClick={onLocalTerminal}>
          <Icon name="terminal" />
          <span className="nav-label">Terminal local</span>
        </button>
        {entry(settingsView.id, settingsView.label, settingsView.icon)}
      </div>
    </nav>
  );
}
