import { useRef, useState } from "react";

type Methods<T> = { [K in keyof T]: (...args: never[]) => unknown };

/**
 * One object for the component's life whose methods call the newest `actions` given: the
 * memoised rows or cards it is handed to are drawn again only when their own data changes.
 */
export function useStableActions<T extends Methods<T>>(actions: T): T {
  const latest = useRef(actions);
  latest.current = actions;
  const [stable] = useState(() => {
    const out: Partial<Record<keyof T, unknown>> = {};
    for (const name of Object.keys(actions) as (keyof T)[]) {
      out[name] = (...args: unknown[]) => (latest.current[name] as unknown as (...a: unknown[]) => unknown)(...args);
    }
    return out as T;
  });
  return stable;
}
