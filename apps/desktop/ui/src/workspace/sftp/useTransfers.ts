// The copies of one SFTP tab, newest first: each line follows its command's progress
// channel and ends with the command's answer.

import { useCallback, useState } from "react";
import { normalizeError } from "../../api/errors";
import type { TransferProgress } from "../../api/types";
import { Channel } from "../../bridge";

export type Direction = "up" | "down";

export interface Transfer {
  id: number;
  name: string;
  direction: Direction;
  done: number;
  total: number;
  status: "running" | "done" | "error";
  error?: string;
}

/** Older lines beyond this many fall off the list. */
export const MAX_TRANSFERS = 30;

// One numbering for the transfers of every SFTP tab.
let transferCounter = 0;

export interface Transfers {
  list: Transfer[];
  /** Adds a line and runs the copy; resolves when the copy has ended, whatever its outcome. */
  run(name: string, direction: Direction, total: number, copy: (onProgress: Channel<TransferProgress>) => Promise<unknown>): Promise<void>;
  clearFinished(): void;
}

export function useTransfers(): Transfers {
  const [list, setList] = useState<Transfer[]>([]);

  const patch = useCallback((id: number, change: (t: Transfer) => Partial<Transfer>) => {
    setList((prev) => prev.map((t) => (t.id === id ? { ...t, ...change(t) } : t)));
  }, []);

  const run = useCallback<Transfers["run"]>(
    async (name, direction, total, copy) => {
      transferCounter += 1;
      const id = transferCounter;
      setList((prev) => [{ id, name, direction, done: 0, total, status: "running" as const }, ...prev].slice(0, MAX_TRANSFERS));
      const progress = new Channel<TransferProgress>((p) => patch(id, () => ({ done: p.done, total: p.total })));
      try {
        await copy(progress);
        patch(id, (t) => ({ status: "done", done: Math.max(t.done, t.total) }));
      } catch (failure) {
        patch(id, () => ({ status: "error", error: normalizeError(failure).message }));
      } finally {
        progress.close();
      }
    },
    [patch],
  );

  const clearFinished = useCallback(() => setList((prev) => prev.filter((t) => t.status === "running")), []);

  return { list, run, clearFinished };
}
