import type { FormEvent, ReactNode } from "react";
import { Icon } from "./Icon";
import { IconButton } from "./controls";
import { useEscape } from "./useEscape";

export function Drawer({ title, onClose, onSubmit, footer, children }: {
  title: string;
  onClose: () => void;
  onSubmit?: () => void;
  footer?: ReactNode;
  children?: ReactNode;
}) {
  useEscape(onClose, "drawer");
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit?.();
  };
  return (
    <div className="scrim drawer-scrim" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <form className="drawer" aria-label={title} onSubmit={submit}>
        <header className="drawer-head">
          <h2>{title}</h2>
          <IconButton label="Cerrar" onClick={onClose}>
            <Icon name="close" />
          </IconButton>
        </header>
        <div className="drawer-body">{children}</div>
        {footer ? <footer className="drawer-foot">{footer}</footer> : null}
      </form>
    </div>
  );
}
