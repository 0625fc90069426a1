export interface FontChoice {
  id: string;
  label: string;
  css: string;
}

export const fontChoices: readonly FontChoice[] = [
  { id: "jetbrains", label: "JetBrains Mono", css: '"JetBrains Mono", monospace' },
  { id: "fira", label: "Fira Code", css: '"Fira Code", monospace' },
  { id: "source", label: "Source Code Pro", css: '"Source Code Pro", monospace' },
  { id: "plex", label: "IBM Plex Mono", css: '"IBM Plex Mono", monospace' },
  { id: "system", label: "Del sistema", css: '"SF Mono", Menlo, Consolas, "DejaVu Sans Mono", monospace' },
];

/** The CSS font list of a choice; the first choice for an unknown id. */
export function fontCss(fontId: string): string {
  return (fontChoices.find((f) => f.id === fontId) ?? fontChoices[0]).css;
}
