import { command } from "./api/client";

function log(message: string): void {
  command("ui_log", { level: "error", message }).catch(() => {});
}

function rejectionText(reason: unknown): string {
  if (reason instanceof Object) {
    const { stack, message } = reason as { stack?: unknown; message?: unknown };
    if (typeof stack === "string" && stack) return stack;
    if (typeof message === "string" && message) return message;
  }
  return JSON.stringify(reason) ?? String(reason);
}

/** The page's global error hook: script errors and unhandled rejections go to the back end's log. */
export function installErrorHooks(): void {
  window.addEventListener("error", (e) => log(`${e.message} (${e.filename}:${e.lineno})`));
  window.addEventListener("unhandledrejection", (e) => log(rejectionText(e.reason)));
}
