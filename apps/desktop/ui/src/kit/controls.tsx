// The common controls; their looks live in styles/kit.css.

import type { ButtonHTMLAttributes, ReactNode } from "react";

type Variant = "primary" | "secondary" | "ghost" | "danger";

export function Button({ variant = "secondary", small, className, type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: Variant;
  small?: boolean;
}) {
  const classes = ["btn", `btn-${variant}`, small ? "btn-small" : "", className ?? ""].filter(Boolean).join(" ");
  return <button type={type} className={classes} {...rest} />;
}

export function IconButton({ label, tooltip, flip, className, children, ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & {
  label: string;
  tooltip?: string;
  flip?: boolean;
  children: ReactNode;
}) {
  const classes = ["icon-btn", flip ? "icon-btn-flip" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} aria-label={label} title={tooltip ?? label} {...rest}>
      {children}
    </button>
  );
}

export function Badge({ children }: { children: ReactNode }) {
  return <span className="badge">{children}</span>;
}
