// A terminal session tab. For now it only holds the back-end session (opened on
// mount, closed on unmount) and reports its status; the terminal widget with its
// split panes, search and snippets replaces the placeholder view.

import { useEffect, useRef, useState } from "react";
import { Channel } from "../../bridge";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import { formatTarget } from "../../api/target";
import type { ConnRequest, SessionEvent, SessionOpened, TerminalSize } from "../../api/types";
import type { TabStatus, TerminalTarget } from "../../frame/tabs";
import { EmptyPanel } from "../../kit";
import { useAppData, type AppData } from "../../store/AppData";

/** What the frame may ask of an open terminal tab. */
export interface TerminalHandle {
  find(): void;
  split(): void;
  runSnippet(command: string): void;
}

export interface TerminalTabProps {
  id: string;
  title: string;
  target: TerminalTarget;
  active: boolean;
  onStatus: (status: TabStatus) => void;
  onHandle: (handle: TerminalHandle | null) => void;
  onManageSnippets: () => void;
  onOpenSftp?: () => void;
  onSaveAsHost?: () => void;
}

const INITIAL_SIZE: TerminalSize = { cols: 80, rows: 24 };

function connRequest(target: TerminalTarget): ConnRequest {
  if (target.kind === "host") return { hostId: target.hostId };
  if (target.kind === "quick") return { quick: { hostname: target.hostname, port: target.port, username: target.username } };
  return {};
}

function connectLabel(target: TerminalTarget, store: AppData): string {
  if (target.kind === "quick") return formatTarget(target);
  const host = target.kind === "host" ? store.hosts.find((h) => h.id === target.hostId) : undefined;
  return host ? formatTarget(host) : "el servidor";
}

export function TerminalTab({ title, target, active, onStatus, onHandle }: TerminalTabProps) {
  const store = useAppData();
  const [error, setError] = useState<string | null>(null);
  const session = useRef<string | null>(null);
  const callbacks = useRef({ onStatus, onHandle });
  callbacks.current = { onStatus, onHandle };

  useEffect(() => {
    let gone = false;
    const report = (status: TabStatus) => !gone && callbacks.current.onStatus(status);
    // Output is consumed (and acknowledged) as it arrives until the terminal view shows it.
    const data = new Channel<Uint8Array>((bytes) => data.ack(bytes.byteLength));
    const onEvent = (event: SessionEvent) => {
      if (event.type === "closed") {
        session.current = null;
        report("closed");
      }
    };

    const opening: Promise<SessionOpened | null> =
      target.kind === "local"
        ? ApiClient.openLocal(INITIAL_SIZE, data, new Channel<SessionEvent>(onEvent))
        : store.withConnection(
            connRequest(target),
            connectLabel(target, store),
            (request, events) => ApiClient.openSsh(request, INITIAL_SIZE, data, events),
            onEvent,
          );

    opening.then(
      (opened) => {
        if (opened === null) return report("closed");
        if (gone) return void ApiClient.close(opened.sessionId);
        session.current = opened.sessionId;
        report("connected");
      },
      (failure) => {
        if (gone) return;
        setError(normalizeError(failure).message);
        report("closed");
      },
    );

    const send = (text: string) => {
      if (session.current !== null) void ApiClient.write(session.current, text);
    };
    callbacks.current.onHandle({ find: () => {}, split: () => {}, runSnippet: (command) => send(command + "\r") });

    return () => {
      gone = true;
      callbacks.current.onHandle(null);
      if (session.current !== null) void ApiClient.close(session.current);
      data.close();
    };
    // The session belongs to this tab's one target for its whole life.
  }, []);

  return (
    <div className="session-view" hidden={!active}>
      <EmptyPanel icon="terminal" title={title}>
        <p>La vista de terminal llegará en una próxima versión de Kelo.</p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </EmptyPanel>
    </div>
  );
}
