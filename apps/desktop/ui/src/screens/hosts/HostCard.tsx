// One saved host as a card of the grid or a row of the list, with its hover actions.

import { memo, useState, type FocusEvent, type MouseEvent } from "react";
import { formatTarget } from "../../api/target";
import type { Host } from "../../api/types";
import { formatDate, Icon, IconButton } from "../../kit";
import { groupColor } from "./groupColor";
import { authLabels, cardTooltip } from "./hostList";
import { OsIcon } from "./OsIcon";

/** What a card does; one object for all cards, so a card is drawn again only when its host changes. */
export interface HostActions {
  connect(host: Host): void;
  sftp(host: Host): void;
  edit(host: Host): void;
  menu(event: MouseEvent, host: Host): void;
}

export const HostCard = memo(function HostCard({ host, list, connected, actions }: {
  host: Host;
  list: boolean;
  connected: boolean;
  actions: HostActions;
}) {
  const target = formatTarget(host);
  const menu = (e: MouseEvent) => actions.menu(e, host);
  // The action buttons exist only while the card is pointed at or holds the focus, so a
  // screenful of cards builds one set of them instead of one a card.
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const blur = (e: FocusEvent) => setFocused(e.currentTarget.contains(e.relatedTarget as Node | null));
  return (
    <div
      className={list ? "host-card host-row" : "host-card"}
      onContextMenu={menu}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={blur}
    >
      <button type="button" className="host-main" title={cardTooltip(host)} onClick={() => actions.connect(host)}>
        <OsIcon os={host.os} fallbackColor={groupColor(host.group)} size={list ? 30 : 40} />
        <span className="host-text">
          <span className="host-label">
            <span className="host-label-text">{host.label}</span>
            {connected ? <span className="host-online" role="img" aria-label="conectado" /> : null}
          </span>
          <span className="host-target">{list ? target : `${target} · ${authLabels[host.auth.kind]}`}</span>
        </span>
        {list ? (
          <>
            <span className="host-group">{host.group ?? "—"}</span>
            <span className="host-used">{host.lastUsedAt ? formatDate(host.lastUsedAt) : "Nunca"}</span>
          </>
        ) : null}
      </button>
      {hovered || focused ? (
        <div className="host-actions">
          <IconButton label={`SFTP en ${host.label}`} tooltip="SFTP" onClick={() => actions.sftp(host)}>
            <Icon name="folder" />
          </IconButton>
          <IconButton label={`Editar ${host.label}`} tooltip="Editar" onClick={() => actions.edit(host)}>
            <Icon name="pencil" />
          </IconButton>
          <IconButton label={`Más acciones para ${host.label}`} tooltip="Más" onClick={menu}>
            <Icon name="more" />
          </IconButton>
        </div>
      ) : null}
    </div>
  );
});
