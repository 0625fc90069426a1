// What generating and importing share: busy while the command runs, the lists read again,
// the notice, and the new key handed on; a failure stays as the drawer's error text.

import { useState } from "react";
import { normalizeError, type AppError } from "../../api/errors";
import type { SshKey } from "../../api/types";
import { useAppData } from "../../store/AppData";

export function useCreateKey(done: "generada" | "importada", onCreated: (key: SshKey) => void, errorText = (e: AppError) => e.message) {
  const { reload, notify } = useAppData();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (create: () => Promise<SshKey>) => {
    setBusy(true);
    setError(null);
    try {
      const key = await create();
      await reload();
      notify(`Llave «${key.label}» ${done}.`);
      onCreated(key);
    } catch (failure) {
      setError(errorText(normalizeError(failure)));
    } finally {
      setBusy(false);
    }
  };

  return { busy, error, run };
}
