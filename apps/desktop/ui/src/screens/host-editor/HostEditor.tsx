import type { Host, QuickTarget } from "../../api/types";
import { Button, Drawer, EmptyPanel } from "../../kit";

export interface HostEditorProps {
  host: Host | null;
  draft?: QuickTarget;
  onClose: () => void;
  onSaved: (host: Host) => void;
}

export function HostEditor({ host, onClose }: HostEditorProps) {
  return (
    <Drawer
      title={host ? `Editar ${host.label}` : "Nuevo host"}
      onClose={onClose}
      footer={<Button variant="ghost" onClick={onClose}>Cancelar</Button>}
    >
      <EmptyPanel icon="server" title="Todavía no disponible">
        <p>El editor de hosts llegará en una próxima versión de Kelo.</p>
      </EmptyPanel>
    </Drawer>
  );
}
