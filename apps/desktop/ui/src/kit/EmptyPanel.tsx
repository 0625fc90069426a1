import type { ReactNode } from "react";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export function EmptyPanel({ icon, title, children }: { icon: IconName; title: string; children?: ReactNode }) {
  return (
    <div className="empty-panel">
      <div className="empty-tile">
        <Icon name={icon} size={26} />
      </div>
      <h3 className="empty-title">{title}</h3>
      {children}
    </div>
  );
}
