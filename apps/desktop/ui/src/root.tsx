import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./frame/App";
import { AppDataProvider } from "./store/AppData";
import { UpdateProvider } from "./updates/UpdateProvider";

/** The application tree; extra children render inside the providers beside the frame. */
export function renderApp(container: HTMLElement, extra?: ReactNode): void {
  createRoot(container).render(
    <AppDataProvider>
      <UpdateProvider>
        <App />
        {extra}
      </UpdateProvider>
    </AppDataProvider>,
  );
}
