import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import { useEscape } from "../kit";

/** The modal box every prompt uses; the backdrop does not close it, Escape cancels. */
export function DialogFrame({ title, danger, onCancel, children }: {
  title: string;
  danger?: boolean;
  onCancel: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  useEscape(onCancel, "dialog");
  useKeptFocus(box);
  return (
    <div className="scrim dialog-scrim">
      <div ref={box} className={danger ? "dialog dialog-danger" : "dialog"} role="dialog" aria-modal="true" aria-labelledby={titleId}>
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

/**
 * Keeps the keyboard inside the open dialog: whatever else takes the focus while it is
 * shown (a terminal that refocuses itself on a key release, a click on the page behind)
 * hands it back to the control of the dialog that last had it.
 */
function useKeptFocus(box: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    let last: HTMLElement | null = null;
    const onFocusIn = (e: FocusEvent) => {
      const dialog = box.current;
      const target = e.target as HTMLElement | null;
      if (!dialog || !target) return;
      if (dialog.contains(target)) {
        last = target;
        return;
      }
      const back = last && dialog.contains(last) ? last : dialog.querySelector<HTMLElement>("input, button:not(:disabled), select, textarea");
      back?.focus();
    };
    document.addEventListener("focusin", onFocusIn, true);
    return () => document.removeEventListener("focusin", onFocusIn, true);
  }, [box]);
}
