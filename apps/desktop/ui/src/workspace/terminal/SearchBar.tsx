import { useEffect, useRef } from "react";
import { Icon, IconButton } from "../../kit";

export interface SearchState {
  open: boolean;
  term: string;
  found: boolean;
}

export const closedSearch: SearchState = { open: false, term: "", found: true };

/**
 * The floating search bar of a terminal tab, over the pane it searches (its grid cell);
 * selectRequest > 0 selects its text again.
 */
export function SearchBar({ state, selectRequest, cell, onFind, onClose }: {
  state: SearchState;
  selectRequest: number;
  cell: { row: number; column: number };
  onFind: (direction: "next" | "previous", term?: string) => void;
  onClose: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [selectRequest]);

  return (
    <div className="term-search" role="search" style={{ gridRow: `${cell.row} / span 1`, gridColumn: `${cell.column} / span 1` }}>
      <Icon name="search" size={15} />
      <input
        ref={input}
        className={state.found ? undefined : "term-search-missing"}
        placeholder="Buscar en la terminal"
        aria-label="Buscar en la terminal"
        spellCheck={false}
        value={state.term}
        onChange={(e) => onFind("next", e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onFind(e.shiftKey ? "previous" : "next");
          } else if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <IconButton label="Anterior" onClick={() => onFind("previous")}>
        <Icon name="up" />
      </IconButton>
      <IconButton label="Siguiente" flip onClick={() => onFind("next")}>
        <Icon name="up" />
      </IconButton>
      <IconButton label="Cerrar búsqueda" onClick={onClose}>
        <Icon name="close" />
      </IconButton>
    </div>
  );
}
