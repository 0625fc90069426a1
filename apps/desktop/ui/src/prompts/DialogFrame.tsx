import { useId, type ReactNode } from "react";
import { useEscape } from "../kit";

/** The modal box every prompt uses; the backdrop does not close it, Escape cancels. */
export function DialogFrame({ title, danger, onCancel, children }: {
  title: string;
  danger?: boolean;
  onCancel: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  useEscape(onCancel);
  return (
    <div className="scrim dialog-scrim">
      <div className={danger ? "dialog dialog-danger" : "dialog"} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        {children}
      </div>
    </div>
  );
}

export function DialogButtons({ children }: { children: ReactNode }) {
  return <div className="dialog-buttons">{children}</div>;
}
