// An SFTP session tab. For now it only holds the SFTP session (opened on mount,
// closed on unmount) and reports its status; the two-pane browser replaces the
// placeholder view.

import { useEffect, useRef, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { ConnRequest } from "../../api/types";
import type { TabStatus } from "../../frame/tabs";
import { EmptyPanel } from "../../kit";
import { useAppData } from "../../store/AppData";

export interface SftpTabProps {
  title: string;
  request: ConnRequest;
  label: string;
  active: boolean;
  onStatus: (status: TabStatus) => void;
}

export function SftpTab({ title, request, label, active, onStatus }: SftpTabProps) {
  const { withConnection } = useAppData();
  const [error, setError] = useState<string | null>(null);
  const statusRef = useRef(onStatus);
  statusRef.current = onStatus;

  useEffect(() => {
    let gone = false;
    let sftpId: string | null = null;
    withConnection(request, label, (req, events) => ApiClient.sftpOpen(req, events)).then(
      (opened) => {
        if (opened === null) return void (gone || statusRef.current("closed"));
        if (gone) return void ApiClient.sftpClose(opened.sftpId);
        sftpId = opened.sftpId;
        statusRef.current("connected");
      },
      (failure) => {
        if (gone) return;
        setError(normalizeError(failure).message);
        statusRef.current("closed");
      },
    );
    return () => {
      gone = true;
      if (sftpId !== null) void ApiClient.sftpClose(sftpId);
    };
  }, []);

  return (
    <div className="session-view" hidden={!active}>
      <EmptyPanel icon="folder" title={title}>
        <p>El explorador de archivos llegará en una próxima versión de Kelo.</p>
        {error ? <div className="form-error" role="alert">{error}</div> : null}
      </EmptyPanel>
    </div>
  );
}
