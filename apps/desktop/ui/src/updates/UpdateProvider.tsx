// Self-update state shared by the sidebar's update card, the palette and the settings
// screen: checks for a newer version (by itself while the preference allows it), downloads
// it with progress and, on request, installs it and restarts.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { checkForUpdate, downloadUpdate, getVersion, installUpdate, relaunch, type DownloadEvent, type UpdateHandle } from "../bridge";
import { useAppData } from "../store/AppData";
import { friendlyUpdateError } from "./friendlyUpdateError";

export type UpdateStatus = "idle" | "checking" | "current" | "downloading" | "ready" | "installing" | "error";

export interface AvailableUpdate {
  version: string;
  notes: string | null;
  date: string | null;
}

export interface UpdateState {
  status: UpdateStatus;
  currentVersion: string;
  available: AvailableUpdate | null;
  /** null while the download's size is unknown. */
  progress: number | null;
  error: string | null;
  lastChecked: number | null;
  checkNow(): void;
  installAndRestart(): void;
}

type Progress = Pick<UpdateState, "status" | "available" | "progress" | "error" | "lastChecked">;

export const CHECK_TIMEOUT_MS = 30_000;
export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

const UpdateContext = createContext<UpdateState | null>(null);

export function useUpdates(): UpdateState {
  const value = useContext(UpdateContext);
  if (value === null) throw new Error("useUpdates fuera de UpdateProvider");
  return value;
}

export function UpdateProvider({ children }: { children: ReactNode }) {
  const { settings } = useAppData();
  const [currentVersion, setCurrentVersion] = useState("dev");
  const [state, setState] = useState<Progress>({ status: "idle", available: null, progress: null, error: null, lastChecked: null });
  const patch = useCallback((change: Partial<Progress>) => setState((prev) => ({ ...prev, ...change })), []);

  const checking = useRef(false);
  /** The update whose download completed and verified; only it can be installed. */
  const downloaded = useRef<UpdateHandle | null>(null);

  useEffect(() => {
    getVersion().then(setCurrentVersion, () => setCurrentVersion("dev"));
  }, []);

  const checkNow = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    patch({ status: "checking", error: null });
    try {
      const update = await checkForUpdate(CHECK_TIMEOUT_MS);
      patch({ lastChecked: Date.now() });
      if (update === null || update === undefined) {
        patch({ status: "current" });
        return;
      }
      downloaded.current = null;
      patch({
        available: { version: update.version, notes: update.body || null, date: update.date ?? null },
        status: "downloading",
        progress: 0,
      });
      let total = 0;
      let received = 0;
      await downloadUpdate(update, (event: DownloadEvent) => {
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
          patch({ progress: total > 0 ? 0 : null });
        } else if (event.event === "Progress") {
          received += event.data.chunkLength;
          if (total > 0) patch({ progress: Math.min(1, received / total) });
        }
      });
      downloaded.current = update;
      patch({ progress: 1, status: "ready" });
    } catch (failure) {
      patch({ error: friendlyUpdateError(failure), status: "error" });
    } finally {
      checking.current = false;
    }
  }, [patch]);

  const installAndRestart = useCallback(async () => {
    const update = downloaded.current;
    if (update === null) return;
    patch({ status: "installing" });
    try {
      await installUpdate(update);
      await relaunch();
    } catch (failure) {
      patch({ error: friendlyUpdateError(failure), status: "error" });
    }
  }, [patch]);

  // Automatic checks, counted from the start (or from switching the preference on).
  useEffect(() => {
    if (!settings.autoUpdate) return;
    const first = window.setTimeout(() => void checkNow(), FIRST_CHECK_MS);
    const every = window.setInterval(() => void checkNow(), CHECK_EVERY_MS);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(every);
    };
  }, [settings.autoUpdate, checkNow]);

  const value = useMemo<UpdateState>(
    () => ({
      ...state,
      currentVersion,
      checkNow: () => void checkNow(),
      installAndRestart: () => void installAndRestart(),
    }),
    [state, currentVersion, checkNow, installAndRestart],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}
