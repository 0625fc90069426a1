import { Button, Drawer, EmptyPanel } from "../../kit";

export interface InstallKeyDrawerProps {
  keyId?: string;
  hostId?: string;
  onClose: () => void;
}

export function InstallKeyDrawer({ onClose }: InstallKeyDrawerProps) {
  return (
    <Drawer
      title="Instalar llave en un servidor"
      onClose={onClose}
      footer={<Button variant="ghost" onClick={onClose}>Cancelar</Button>}
    >
      <EmptyPanel icon="key" title="Todavía no disponible">
        <p>La instalación de llaves llegará en una próxima versión de Kelo.</p>
      </EmptyPanel>
    </Drawer>
  );
}
