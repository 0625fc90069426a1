import { PRODUCT_NAME } from "../../identity";
import { Button, Icon } from "../../kit";
import { useAppData } from "../../store/AppData";
import { defaultPreferences } from "../../store/preferences";
import { useUpdates } from "../../updates/UpdateProvider";
import { SettingRow, SettingsPane, SettingsSection } from "./SettingRow";

export function SettingsAbout() {
  const { confirm, updateSettings } = useAppData();
  const { currentVersion } = useUpdates();

  const reset = async () => {
    if (await confirm("Restablecer ajustes", "Se perderán tu tema, acento y preferencias de terminal.", "Restablecer")) {
      updateSettings({ ...defaultPreferences });
    }
  };

  return (
    <SettingsPane title="Acerca de" text={`${PRODUCT_NAME} ${currentVersion}. Cliente SSH local-first para macOS, Windows y Linux.`}>
      <SettingsSection>
        <SettingRow
          label="Tus credenciales"
          hint="Contraseñas, llaves y passphrases se guardan solo en el llavero del sistema."
          icon={<Icon name="shieldCheck" />}
        />
        <SettingRow
          label="Sin cuenta ni telemetría"
          hint="Hosts, snippets y ajustes viven en este equipo. Kelo no envía datos de uso."
          icon={<Icon name="check" />}
        />
        <SettingRow
          label="Restablecer ajustes"
          hint="Vuelve a los valores de fábrica de apariencia, terminal y teclado. No toca hosts ni llaves."
        >
          <Button onClick={() => void reset()}>Restablecer</Button>
        </SettingRow>
      </SettingsSection>
    </SettingsPane>
  );
}
