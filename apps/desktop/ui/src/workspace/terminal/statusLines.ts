// The pane's own lines in the terminal: dim for information, red for failures.

const ESC = "\x1b";

export const dim = (text: string) => `${ESC}[2m${text}${ESC}[0m`;
export const red = (text: string) => `${ESC}[31m${text}${ESC}[0m`;

export const statusLines = {
  connecting: (label: string) => dim(`Conectando a ${label}…`) + "\r\n",
  ended: (reason: string | null) => "\r\n" + dim(`${reason ?? "Sesión terminada."} Pulsa Enter para reconectar.`) + "\r\n",
  cancelled: () => dim("Conexión cancelada. Pulsa Enter para reintentar.") + "\r\n",
  failed: (message: string) => "\r\n" + red(`✗ ${message}`) + "\r\n" + dim("Pulsa Enter para reintentar.") + "\r\n",
};
