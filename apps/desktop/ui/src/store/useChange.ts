// One change made from a drawer: busy while the command runs, then the lists read again and
// `done` called with the result; a failure stays as the drawer's error text.

import { useState } from "react";
import { normalizeError, type AppError } from "../api/errors";
import { useAppData } from "./AppData";

export function useChange(errorText = (e: AppError) => e.message) {
  const { reload } = useAppData();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const change = async <T,>(operation: () => Promise<T>, done: (result: T) => void) => {
    setBusy(true);
    setError(null);
    try {
      const result = await operation();
      await reload();
      done(result);
    } catch (failure) {
      setError(errorText(normalizeError(failure)));
    } finally {
      setBusy(false);
    }
  };

  return { busy, error, change };
}
