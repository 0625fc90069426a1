// Self-update state shared by the sidebar's update card, the palette and the settings
// screen. The shell's updater services are not wired yet: the state stays "idle"
// (nothing checked) and a check does nothing until they are.

import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { getVersion } from "../bridge";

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
  progress: number | null;
  error: string | null;
  lastChecked: number | null;
  checkNow(): void;
  installAndRestart(): void;
}

const UpdateContext = createContext<UpdateState | null>(null);

export function useUpdates(): UpdateState {
  const value = useContext(UpdateContext);
  if (value === null) throw new Error("useUpdates fuera de UpdateProvider");
  return value;
}

export function UpdateProvider({ children }: { children: ReactNode }) {
  const [currentVersion, setCurrentVersion] = useState("dev");

  useEffect(() => {
    getVersion().then(setCurrentVersion, () => setCurrentVersion("dev"));
  }, []);

  const value = useMemo<UpdateState>(
    () => ({
      status: "idle",
      currentVersion,
      available: null,
      progress: null,
      error: null,
      lastChecked: null,
      checkNow: () => {},
      installAndRestart: () => {},
    }),
    [currentVersion],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}
