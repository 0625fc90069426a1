import "../../src/styles/index.css";
import { ApiClient } from "../../src/api/client";
import { commandKeys } from "../../src/api/contract";
import { normalizeError } from "../../src/api/errors";
import { formatTarget, parseQuickTarget } from "../../src/api/target";
import { accentById } from "../../src/appearance/accents";
import { fontCss } from "../../src/appearance/fonts";
import { terminalColors } from "../../src/appearance/terminalThemes";
import { applyStoredAppearance } from "../../src/appearance/theme";
import { hasBridge } from "../../src/bridge";
import { installErrorHooks } from "../../src/errorHooks";
import { formatBytes, formatDate } from "../../src/kit";
import { fuzzyScore } from "../../src/palette/ranking";
import { renderApp } from "../../src/root";
import { groupColor } from "../../src/screens/hosts/groupColor";
import { useAppData, type AppData } from "../../src/store/AppData";

declare global {
  interface Window {
    __harness: Record<string, unknown> & { store?: AppData };
  }
}

window.__harness = {
  ApiClient, commandKeys, normalizeError, formatTarget, parseQuickTarget, accentById, fontCss, terminalColors,
  formatBytes, formatDate, fuzzyScore, groupColor,
};

function Probe() {
  window.__harness.store = useAppData();
  return null;
}

applyStoredAppearance();
if (hasBridge()) installErrorHooks();
renderApp(document.getElementById("root")!, <Probe />);
