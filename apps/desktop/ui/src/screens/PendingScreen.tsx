import { EmptyPanel, ScreenHeader, type IconName } from "../kit";

/** What a home screen shows until it is built. */
export function PendingScreen({ title, icon }: { title: string; icon: IconName }) {
  return (
    <div className="screen">
      <ScreenHeader title={title} />
      <div className="screen-body">
        <EmptyPanel icon={icon} title="Todavía no disponible">
          <p>Esta pantalla llegará en una próxima versión de Kelo.</p>
        </EmptyPanel>
      </div>
    </div>
  );
}
