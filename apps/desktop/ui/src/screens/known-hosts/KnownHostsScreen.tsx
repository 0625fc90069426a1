// The home section "Known hosts": the server keys the user accepted, each of which can be
// forgotten. The list is read from the back end every time the screen is shown.

import { useCallback, useEffect, useMemo, useState } from "react";
import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { KnownHost } from "../../api/types";
import { EmptyPanel, formatDate, Icon, IconButton, ScreenHeader, SearchField } from "../../kit";
import { useAppData } from "../../store/AppData";
import { filterKnownHosts, serverText } from "./knownHostList";
import "./known-hosts.css";

export function KnownHostsScreen() {
  const { reload, notify, confirm, knownHostsVersion } = useAppData();
  /** Null until the first answer arrives. */
  const [entries, setEntries] = useState<KnownHost[] | null>(null);
  const [query, setQuery] = useState("");
  const shown = useMemo(() => filterKnownHosts(entries ?? [], query), [entries, query]);

  const fail = useCallback((failure: unknown) => notify(normalizeError(failure).message, "error"), [notify]);

  const load = useCallback(async () => {
    try {
      setEntries(await ApiClient.knownHosts());
    } catch (failure) {
      fail(failure);
    }
  }, [fail]);

  // Shown, and again whenever a connection has saved or replaced a server key.
  useEffect(() => {
    void load();
  }, [load, knownHostsVersion]);

  const forget = async (entry: KnownHost) => {
    const ok = await confirm(
      `Olvidar ${serverText(entry)}`,
      "La próxima vez que te conectes, Kelo te pedirá confirmar la huella del servidor otra vez.",
      "Olvidar",
      true,
    );
    if (!ok) return;
    try {
      await ApiClient.deleteKnownHost(entry.host, entry.port);
    } catch (failure) {
      return fail(failure);
    }
    await Promise.all([load(), reload()]);
  };

  return (
    <div className="screen">
      <ScreenHeader title="Known hosts" subtitle="Huellas de servidor que aceptaste. Si una cambia, Kelo te avisará antes de conectar.">
        <SearchField className="screen-search" label="Buscar known hosts" placeholder="Buscar" value={query} onChange={setQuery} />
      </ScreenHeader>

      <div className="screen-body">
        {entries !== null && entries.length === 0 ? (
          <EmptyPanel icon="shieldCheck" title="Aún no hay servidores verificados">
            <p>Cuando aceptes la huella de un servidor al conectarte por primera vez, aparecerá aquí.</p>
          </EmptyPanel>
        ) : (
          <div className="kh-frame">
            <table className="kh-table">
              <thead>
                <tr>
                  <th>Servidor</th>
                  <th>Tipo</th>
                  <th>Huella</th>
                  <th>Aceptada</th>
                  <th aria-label="Acciones" />
                </tr>
              </thead>
              <tbody>
                {shown.map((entry) => (
                  <tr key={JSON.stringify([entry.host, entry.port])}>
                    <td className="kh-server">{serverText(entry)}</td>
                    <td className="kh-type">{entry.keyType}</td>
                    <td className="kh-fingerprint mono selectable">{entry.fingerprint}</td>
                    <td className="kh-date">{formatDate(entry.addedAt)}</td>
                    <td className="kh-actions">
                      <IconButton label={`Olvidar ${entry.host}`} tooltip="Olvidar" onClick={() => void forget(entry)}>
                        <Icon name="trash" />
                      </IconButton>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
    </div>
  );
}
