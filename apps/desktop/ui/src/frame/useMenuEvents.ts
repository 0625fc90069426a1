import { useEffect, useRef } from "react";
import { listen } from "../bridge";
import { isMenuAction, type MenuAction } from "./frameActions";

/** Performs the action named by each "menu" event of the native menu. */
export function useMenuEvents(perform: (action: MenuAction) => void): void {
  const latest = useRef(perform);
  latest.current = perform;
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen<unknown>("menu", (id) => {
      if (isMenuAction(id)) latest.current(id);
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
}
