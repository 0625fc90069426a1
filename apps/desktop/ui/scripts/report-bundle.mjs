// Prints what the build put in dist/ (the files embedded in the program) and its size.
import fs from "node:fs";
import path from "node:path";

const dist = path.resolve(import.meta.dirname, "..", "dist");
const files = [];
(function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full);
    else files.push({ name: path.relative(dist, full), size: fs.statSync(full).size });
  }
})(dist);

const kinds = { script: /\.js$/, stylesheet: /\.css$/, font: /\.woff2?$/, page: /\.html$/ };
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log("page bundle (dist/):");
for (const [kind, pattern] of Object.entries(kinds)) {
  const group = files.filter((f) => pattern.test(f.name));
  const total = group.reduce((sum, f) => sum + f.size, 0);
  const names = kind === "font" ? `${group.length} files` : group.map((f) => f.name).join(", ");
  console.log(`  ${kind.padEnd(10)} ${kb(total).padStart(11)}  ${names}`);
}
const other = files.filter((f) => !Object.values(kinds).some((p) => p.test(f.name)));
if (other.length) console.log(`  other      ${other.map((f) => f.name).join(", ")}`);
console.log(`  total      ${kb(files.reduce((sum, f) => sum + f.size, 0)).padStart(11)}  ${files.length} files`);
