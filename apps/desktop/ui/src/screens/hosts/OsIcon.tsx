import type { CSSProperties } from "react";
import { Icon } from "../../kit";
import { osBadge, osName } from "./osBadges";

/** A square badge in the system's colour with its logo, or the terminal icon when unknown. */
export function OsIcon({ os, fallbackColor, size = 38 }: { os: string | null; fallbackColor: string; size?: number }) {
  const badge = osBadge(os);
  const color = badge?.color ?? fallbackColor;
  const style = { "--os-color": color, width: size, height: size } as CSSProperties;
  return (
    <span className="os-icon" style={style} title={osName(os) ?? "Sistema desconocido"}>
      {badge ? (
        <svg width={Math.round(size / 2)} height={Math.round(size / 2)} viewBox="0 0 24 24" fill={color} aria-hidden="true" focusable="false">
          <path d={badge.logo} />
        </svg>
      ) : (
        <Icon name="terminal" size={size * 0.45} />
      )}
    </span>
  );
}
