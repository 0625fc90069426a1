import "./styles/index.css";
import { applyStoredAppearance } from "./appearance/theme";
import { hasBridge } from "./bridge";
import { installErrorHooks } from "./errorHooks";
import { renderApp } from "./root";

// Before anything renders, so the first frame already has the user's theme and accent.
applyStoredAppearance();
if (hasBridge()) installErrorHooks();
renderApp(document.getElementById("root")!);
