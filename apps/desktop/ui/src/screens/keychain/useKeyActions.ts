// The actions on one key that the cards, their menu and the details drawer share. Each
// shows its own failure as an error notice.

import { ApiClient } from "../../api/client";
import { normalizeError } from "../../api/errors";
import type { SshKey } from "../../api/types";
import { copyText } from "../../kit";
import { useAppData } from "../../store/AppData";

export function useKeyActions() {
  const { reload, notify, confirm, askText } = useAppData();
  const fail = (failure: unknown) => notify(normalizeError(failure).message, "error");

  const copy = async (key: SshKey) => {
    if (await copyText(key.publicKey)) notify(`Llave pública de «${key.label}» copiada.`);
    else notify("No se pudo acceder al portapapeles.", "error");
  };

  const rename = async (key: SshKey) => {
    const label = await askText("Renombrar llave", "Nombre", key.label, "Guardar");
    if (label === null) return;
    try {
      await ApiClient.renameKey(key.id, label);
    } catch (failure) {
      return fail(failure);
    }
    await reload();
  };

  /** True once the key is gone and the lists are read again. */
  const remove = async (key: SshKey): Promise<boolean> => {
    const ok = await confirm(
      `Eliminar «${key.label}»`,
      "La llave privada se borrará del llavero del sistema. Si no tienes copia, no podrás recuperarla.",
      "Eliminar",
      true,
    );
    if (!ok) return false;
    try {
      await ApiClient.deleteKey(key.id);
    } catch (failure) {
      fail(failure);
      return false;
    }
    await reload();
    return true;
  };

  return { copy, rename, remove };
}
