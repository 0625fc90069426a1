export interface Accent {
  id: string;
  label: string;
  fill: string;
  hover: string;
  on: string;
  textDark: string;
  textLight: string;
}

export const accents: readonly Accent[] = [
  { id: "blue", label: "Azul", fill: "#2a6cf0", hover: "#3d7cf5", on: "#ffffff", textDark: "#6aa5ff", textLight: "#1f5fd6" },
  { id: "violet", label: "Violeta", fill: "#6d4fe0", hover: "#7d62e8", on: "#ffffff", textDark: "#a593ff", textLight: "#5b3fd1" },
  { id: "rose", label: "Rosa", fill: "#c92a62", hover: "#d63d73", on: "#ffffff", textDark: "#ff7aa6", textLight: "#b8255a" },
  { id: "green", label: "Verde", fill: "#2fbf71", hover: "#45cc83", on: "#0b0f1a", textDark: "#4fd790", textLight: "#13804a" },
  { id: "amber", label: "Ámbar", fill: "#f0a73a", hover: "#f5b553", on: "#0b0f1a", textDark: "#f5bd5c", textLight: "#94600b" },
  { id: "cyan", label: "Turquesa", fill: "#25b2c2", hover: "#3cc0cf", on: "#0b0f1a", textDark: "#4fd0dd", textLight: "#0f7480" },
];

/** The accent set of an id; the first ("blue") for an unknown one. */
export function accentById(id: string | undefined): Accent {
  return accents.find((a) => a.id === id) ?? accents[0];
}
