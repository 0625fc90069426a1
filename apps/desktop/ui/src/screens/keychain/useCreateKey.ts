// What generating and importing share: busy while the command runs, the lists read again,
// the notice, and the new key handed on; a failure stays as the drawer's error text.

import type { AppError } from "../../api/errors";
import type { SshKey } from "../../api/types";
import { useAppData } from "../../store/AppData";
import { useChange } from "../../store/useChange";

export function useCreateKey(done: "generada" | "importada", onCreated: (key: SshKey) => void, errorText = (e: AppError) => e.message) {
  const { notify } = useAppData();
  const { busy, error, change } = useChange(errorText);

  const run = (create: () => Promise<SshKey>) =>
    change(create, (key) => {
      notify(`Llave «${key.label}» ${done}.`);
      onCreated(key);
    });

  return { busy, error, run };
}
