// One Debian Chromium for the whole run, one fresh context per page, the built page
// served on localhost under the same security policy the window shell sends.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";
import { installMockBridge } from "./mock-bridge.js";
import flow from "../../src/api/flow.json" with { type: "json" };

const ui = path.resolve(import.meta.dirname, "..", "..");
const roots = [
  { prefix: "/harness/", dir: path.join(ui, "dist-harness") },
  { prefix: "/", dir: path.join(ui, "dist") },
];
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; connect-src ipc: 'self'";
const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".woff2": "font/woff2", ".woff": "font/woff",
};

let server;
let browser;
let origin;

export const outputDir = path.resolve(ui, "..", "..", "..", "test-output");

export async function start() {
  server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost").pathname;
    const root = roots.find((r) => url.startsWith(r.prefix));
    let rel = url.slice(root.prefix.length);
    if (rel === "" || rel.endsWith("/")) rel += "index.html";
    const file = path.join(root.dir, rel);
    if (!file.startsWith(root.dir) || !fs.existsSync(file)) {
      res.writeHead(404, { "content-security-policy": CSP });
      return res.end();
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "content-security-policy": CSP });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  // playwright gives the browser a fresh temporary profile (--user-data-dir) of its own.
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run",
      // The browser still looks up its vendor's hosts now and then; tests stay on loopback.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
  });
}

export async function stop() {
  await browser?.close();
  server?.close();
}

/**
 * Opens the page (the real build, or the harness build with `harness: true`) in a new
 * context with the mock bridge. Options: native, data (default command answers),
 * storage (local storage seed), shell (answers of the shell's services), permissions (granted
 * to the page, e.g. the clipboard's), colorScheme, viewport, timezoneId, setup (extra init scripts), clock (true:
 * the page's timers run on playwright's controllable clock from the first script on).
 */
export async function openPage(opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport ?? { width: 1240, height: 780 },
    colorScheme: opts.colorScheme ?? "dark",
    reducedMotion: opts.reducedMotion ?? "reduce",
    timezoneId: opts.timezoneId,
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  if (opts.permissions) await context.grantPermissions(opts.permissions, { origin });
  await page.addInitScript(installMockBridge, {
    native: opts.native, data: opts.data, storage: opts.storage, shell: opts.shell, flow,
  });
  for (const script of [].concat(opts.setup ?? [])) await page.addInitScript(script);
  if (opts.clock) await page.clock.install();
  await page.goto(origin + (opts.harness ? "/harness/" : "/"));
  await page.waitForSelector(".app");
  if (opts.harness) await page.waitForFunction(() => window.__harness.store !== undefined);
  page.errors = errors;
  page.close = () => context.close();
  return page;
}
