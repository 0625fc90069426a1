import type { ReactNode } from "react";

/** A label with an optional hint under it, and its control at the right. */
export function SettingRow({ label, hint, icon, children }: { label: string; hint?: ReactNode; icon?: ReactNode; children?: ReactNode }) {
  return (
    <div className="set-row">
      {icon ? <span className="set-row-icon">{icon}</span> : null}
      <div className="set-row-text">
        <div className="set-row-label">{label}</div>
        {hint ? <div className="set-row-hint">{hint}</div> : null}
      </div>
      {children ? <div className="set-row-control">{children}</div> : null}
    </div>
  );
}

/** A pane's heading, its line of text, then its sections. */
export function SettingsPane({ title, text, children }: { title: string; text: ReactNode; children: ReactNode }) {
  return (
    <div className="set-pane">
      <h2 className="set-title">{title}</h2>
      <p className="set-text">{text}</p>
      {children}
    </div>
  );
}

export function SettingsSection({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="set-section" aria-label={title}>
      {title ? <h3 className="set-section-title">{title}</h3> : null}
      {children}
    </section>
  );
}
