// Pictures of the busy screens for a person to look at (test-output/, not compared).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { hostRecord as host } from "./support/fixtures.mjs";
import { channelOf, emit, localSessions, waitForStatuses, waitForText } from "./support/terminal-helpers.mjs";

const ESC = "\x1b";
const busyOutput = [
  `${ESC}[1;32mdeploy@web-01${ESC}[0m:${ESC}[1;34m~/app${ESC}[0m$ ls -la`,
  "total 48",
  `drwxr-xr-x  6 deploy deploy 4096 mar 14 09:12 ${ESC}[1;34m.${ESC}[0m`,
  `-rw-r--r--  1 deploy deploy  812 mar 14 09:10 package.json`,
  `-rwxr-xr-x  1 deploy deploy 2210 mar 14 09:11 ${ESC}[1;32mdeploy.sh${ESC}[0m`,
  `${ESC}[1;32mdeploy@web-01${ESC}[0m:${ESC}[1;34m~/app${ESC}[0m$ git log --oneline -3`,
  `${ESC}[33ma1b2c3d${ESC}[0m Añade la caché de sesiones — ñ, ü, 日本語, ✓`,
  `${ESC}[33m9f8e7d6${ESC}[0m Corrige el reintento`,
  `${ESC}[31mERROR${ESC}[0m conexión rechazada ${ESC}[2m(reintento 3/5)${ESC}[0m`,
  `${ESC}[1;32mdeploy@web-01${ESC}[0m:${ESC}[1;34m~/app${ESC}[0m$ `,
].join("\r\n");

describe("screenshots", () => {
  it("a busy terminal tab with split panes, search and snippets", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const theme of ["dark", "light"]) {
      const page = await openPage({
        colorScheme: theme,
        setup: localSessions,
        data: { snippets_list: [{ id: "n1", name: "Espacio en disco", command: "df -h --output=source,pcent,target | sort -k2 -r", createdAt: 1, updatedAt: 1 }] },
      });
      await page.keyboard.press("Control+Shift+KeyT");
      await waitForStatuses(page, ["connected"]);
      const tools = page.getByRole("navigation", { name: "Herramientas de la sesión" });
      await tools.getByRole("button", { name: "Dividir panel" }).click();
      await tools.getByRole("button", { name: "Dividir panel" }).click();
      await waitForStatuses(page, ["connected", "connected", "connected"]);
      for (let i = 0; i < 3; i++) {
        await emit(page, await channelOf(page, "session_open_local", i, "onData"), busyOutput);
        await waitForText(page, i, /Corrige el reintento/);
      }
      await tools.getByRole("button", { name: "Escribir en todos los paneles" }).click();
      await tools.getByRole("button", { name: "Snippets" }).click();
      await page.keyboard.press("Control+Shift+KeyF");
      await page.getByLabel("Buscar en la terminal").pressSequentially("deploy");
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(outputDir, `terminal-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  it("the hosts screen as grid and list, and the host editor", async () => {
    const hosts = [
      host("a", "api-gateway", { group: "prod", os: "ubuntu", lastUsedAt: Date.UTC(2025, 2, 3) }),
      host("b", "db-primary", { group: "prod", os: "debian", auth: { kind: "key", path: "~/.ssh/id_ed25519", keyId: null } }),
      host("c", "build-runner", { group: "staging", os: "fedora" }),
      host("d", "raspberry", { os: "raspbian", username: "pi", lastUsedAt: Date.UTC(2025, 1, 1) }),
      host("e", "nas", { os: "freebsd", port: 2222, auth: { kind: "agent" } }),
      host("f", "legacy-box", { os: "solaris" }),
      host("g", "macmini", { os: "darwin" }),
      host("h", "sin-os"),
    ];
    for (const theme of ["dark", "light"]) {
      const page = await openPage({ colorScheme: theme, data: { hosts_list: hosts } });
      await page.getByRole("region", { name: "Grupos" }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(outputDir, `hosts-grid-${theme}.png`) });
      await page.getByRole("radio", { name: "Lista" }).click();
      await page.getByLabel("Buscar hosts o conectar").fill("lan");
      await page.screenshot({ path: path.join(outputDir, `hosts-list-${theme}.png`) });
      await page.getByLabel("Buscar hosts o conectar").fill("root@nuevo.lan:2222");
      await page.locator(".host-card").first().hover();
      await page.screenshot({ path: path.join(outputDir, `hosts-quick-${theme}.png`) });
      await page.getByRole("button", { name: "Nuevo host" }).first().click();
      await page.getByRole("radio", { name: "Llave SSH" }).click();
      await page.waitForTimeout(250);
      await page.screenshot({ path: path.join(outputDir, `host-editor-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    const narrow = await openPage({ data: { hosts_list: hosts }, viewport: { width: 900, height: 700 } });
    await narrow.getByRole("region", { name: "Grupos" }).waitFor();
    await narrow.screenshot({ path: path.join(outputDir, "hosts-narrow.png") });
    await narrow.close();
  });
});
