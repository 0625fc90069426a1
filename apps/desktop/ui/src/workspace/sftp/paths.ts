// Remote path text as the browser builds it, and the modification time of a row.
// Local paths are never built here: the back end joins them and finds their parents.

/** The folder above a remote path: "/" for a top-level entry, the root, or a bare name. */
export function remoteParent(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const cut = trimmed.lastIndexOf("/");
  return cut <= 0 ? "/" : trimmed.slice(0, cut);
}

export function remoteJoin(dir: string, name: string): string {
  return dir.endsWith("/") ? dir + name : `${dir}/${name}`;
}

const modifiedFormat = new Intl.DateTimeFormat("es", {
  day: "2-digit",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

/** Seconds since the epoch as a local date and time; empty when unknown. */
export function formatModified(seconds: number | null | undefined): string {
  if (!seconds) return "";
  return modifiedFormat.format(new Date(seconds * 1000));
}
