// The application store: the data every screen shows, the user's preferences, the
// prompt queue, the one notice, and the connection retry loop.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Channel, listen } from "../bridge";
import { ApiClient } from "../api/client";
import { normalizeError } from "../api/errors";
import type { ConnRequest, Forward, ForwardStopped, Host, SessionEvent, Snippet, SshKey } from "../api/types";
import { applyAppearance, useResolvedTheme, type ResolvedTheme } from "../appearance/theme";
import { mergePreferences, defaultPreferences, UI_SETTINGS_KEY, type UiPreferences } from "./preferences";
import { promptAnswer, type CredentialAnswer, type Prompt, type PromptRequest } from "./prompts";
import { runWithConnection, type ConnectOperation, type ConnectionDeps } from "./withConnection";

export type NoticeTone = "error" | undefined;

export interface Notice {
  id: number;
  text: string;
  tone: NoticeTone;
}

const NOTICE_MS = { error: 8000, other: 4500 };

export interface AppData {
  hosts: Host[];
  keys: SshKey[];
  snippets: Snippet[];
  forwards: Forward[];
  activeForwards: ReadonlySet<string>;
  settings: UiPreferences;
  resolvedTheme: ResolvedTheme;
  prompts: readonly Prompt[];
  notice: Notice | null;
  /** Grows each time a connection has stored an accepted server key: the known-hosts list is stale. */
  knownHostsVersion: number;
  reload(): Promise<void>;
  updateSettings(patch: Partial<UiPreferences>): void;
  notify(text: string, tone?: NoticeTone): void;
  confirm(title: string, message: string, action: string, danger?: boolean): Promise<boolean>;
  askText(title: string, label: string, initial: string, action: string): Promise<string | null>;
  answerPrompt(answer: unknown): void;
  withConnection<T>(
    request: ConnRequest,
    label: string,
    operation: ConnectOperation<T>,
    onEvent?: (event: SessionEvent) => void,
  ): Promise<T | null>;
}

const AppDataContext = createContext<AppData | null>(null);

export function useAppData(): AppData {
  const value = useContext(AppDataContext);
  if (value === null) throw new Error("useAppData fuera de AppDataProvider");
  return value;
}

interface Lists {
  hosts: Host[];
  keys: SshKey[];
  snippets: Snippet[];
  forwards: Forward[];
  activeForwards: ReadonlySet<string>;
}

const emptyLists: Lists = { hosts: [], keys: [], snippets: [], forwards: [], activeForwards: new Set() };

export function AppDataProvider({ children }: { children: ReactNode }) {
  const [lists, setLists] = useState<Lists>(emptyLists);
  const [settings, setSettings] = useState<UiPreferences>(defaultPreferences);
  const [prompts, setPrompts] = useState<readonly Prompt[]>([]);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [preferencesRead, setPreferencesRead] = useState(false);
  const resolvedTheme = useResolvedTheme(settings.appTheme);

  const hostsRef = useRef<Host[]>([]);
  hostsRef.current = lists.hosts;
  const settingsRef = useRef(settings);
  const promptsRef = useRef<readonly Prompt[]>([]);
  const noticeTimer = useRef<number | undefined>(undefined);
  const noticeCounter = useRef(0);

  const notify = useCallback((text: string, tone?: NoticeTone) => {
    window.clearTimeout(noticeTimer.current);
    noticeCounter.current += 1;
    setNotice({ id: noticeCounter.current, text, tone });
    noticeTimer.current = window.setTimeout(() => setNotice(null), tone === "error" ? NOTICE_MS.error : NOTICE_MS.other);
  }, []);

  const reload = useCallback(async () => {
    try {
      const [hosts, keys, snippets, forwards, active] = await Promise.all([
        ApiClient.listHosts(),
        ApiClient.keys(),
        ApiClient.snippets(),
        ApiClient.forwards(),
        ApiClient.activeForwards(),
      ]);
      setLists({ hosts, keys, snippets, forwards, activeForwards: new Set(active) });
    } catch (failure) {
      notify(normalizeError(failure).message, "error");
    }
  }, [notify]);

  const updateSettings = useCallback((patch: Partial<UiPreferences>) => {
    const next = { ...settingsRef.current, ...patch };
    settingsRef.current = next;
    setSettings(next);
    // Not awaited: a failed write reaches the global error hook.
    void ApiClient.setSetting(UI_SETTINGS_KEY, next);
  }, []);

  const ask = useCallback(<T,>(request: PromptRequest): Promise<T> => {
    return new Promise<T>((resolve) => {
      const prompt = { ...request, resolve: resolve as (answer: unknown) => void } as Prompt;
      promptsRef.current = [...promptsRef.current, prompt];
      setPrompts(promptsRef.current);
    });
  }, []);

  const answerPrompt = useCallback((answer: unknown) => {
    const [first, ...rest] = promptsRef.current;
    if (first === undefined) return;
    promptsRef.current = rest;
    setPrompts(rest);
    first.resolve(promptAnswer(first, answer));
  }, []);

  const confirm = useCallback(
    (title: string, message: string, action: string, danger = false) =>
      ask<boolean>({ kind: "confirm", title, message, action, danger }),
    [ask],
  );

  const askText = useCallback(
    (title: string, label: string, initial: string, action: string) =>
      ask<string | null>({ kind: "input", title, label, initial, action }),
    [ask],
  );

  const [knownHostsVersion, setKnownHostsVersion] = useState(0);
  const connectionDeps = useMemo<ConnectionDeps>(
    () => ({
      hostById: (id) => hostsRef.current.find((h) => h.id === id),
      askHostKey: (request) => ask<boolean>({ kind: "hostKey", request }),
      askCredential: (credential, target, error) =>
        ask<CredentialAnswer | null>({ kind: "credential", credential, target, error }),
      respondHostKey: (requestId, accept) => ApiClient.respondHostKey(requestId, accept),
      openChannel: (handler) => new Channel<SessionEvent>(handler),
      knownHostSaved: () => setKnownHostsVersion((n) => n + 1),
    }),
    [ask],
  );

  const withConnection = useCallback(
    <T,>(request: ConnRequest, label: string, operation: ConnectOperation<T>, onEvent?: (e: SessionEvent) => void) =>
      runWithConnection(connectionDeps, request, label, operation, onEvent),
    [connectionDeps],
  );

  // Start: the lists, the stored preferences, and the end of running forwards.
  useEffect(() => {
    void reload();
    // A failed read keeps the defaults and reaches the global error hook.
    void ApiClient.getSetting(UI_SETTINGS_KEY)
      .then((stored) => {
        if (stored !== null && stored !== undefined) {
          settingsRef.current = mergePreferences(stored);
          setSettings(settingsRef.current);
        }
      })
      .finally(() => setPreferencesRead(true));

    let stop: (() => void) | undefined;
    let gone = false;
    void listen<ForwardStopped>("forward-stopped", ({ id, reason }) => {
      setLists((prev) => {
        const activeForwards = new Set(prev.activeForwards);
        activeForwards.delete(id);
        return { ...prev, activeForwards };
      });
      if (reason !== null) notify("Túnel detenido: " + reason, "error");
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
      window.clearTimeout(noticeTimer.current);
    };
  }, [reload, notify]);

  // Appearance: at once when the preferences are known, animated on later changes.
  const appearanceApplied = useRef(false);
  useEffect(() => {
    if (!preferencesRead) return;
    applyAppearance(settings.appTheme, resolvedTheme, settings.accent, appearanceApplied.current);
    appearanceApplied.current = true;
  }, [preferencesRead, settings.appTheme, settings.accent, resolvedTheme]);

  const value = useMemo<AppData>(
    () => ({
      ...lists,
      settings,
      resolvedTheme,
      prompts,
      notice,
      knownHostsVersion,
      reload,
      updateSettings,
      notify,
      confirm,
      askText,
      answerPrompt,
      withConnection,
    }),
    [lists, settings, resolvedTheme, prompts, notice, knownHostsVersion, reload, updateSettings, notify, confirm, askText, answerPrompt, withConnection],
  );

  return <AppDataContext.Provider value={value}>{children}</AppDataContext.Provider>;
}
