import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { keyRecord } from "./support/fixtures.mjs";

const sessionOpens = () => {
  let n = 0;
  window.__keloMock.on("session_open_local", () => ({ sessionId: `s${++n}`, os: null }));
};
const tabNames = (page) => page.getByRole("tab").allTextContents();
const activeTab = (page) => page.locator('[role="tab"][aria-selected="true"]').textContent();
const localOpens = (page) => page.evaluate(() => window.__keloMock.commands("session_open_local").length);

describe("application frame", () => {
  it("Ctrl+Shift+T opens one local terminal in a browser, and only the menu's one inside the shell", async () => {
    const browser = await openPage({ setup: sessionOpens });
    await browser.keyboard.press("Control+Shift+KeyT");
    await browser.getByRole("tab", { name: /Terminal local/ }).waitFor();
    assert.deepEqual(await tabNames(browser), ["Inicio", "Terminal local"]);
    assert.equal(await localOpens(browser), 1);
    await browser.close();

    // Inside the shell the menu accelerator takes the key and announces it as a "menu" event.
    const native = await openPage({ native: true, setup: sessionOpens });
    await native.keyboard.press("Control+Shift+KeyT");
    await native.evaluate(() => window.__keloMock.fire("menu", "new-local"));
    await native.getByRole("tab", { name: /Terminal local/ }).waitFor();
    await native.waitForTimeout(100);
    assert.deepEqual(await tabNames(native), ["Inicio", "Terminal local"]);
    assert.equal(await localOpens(native), 1);
    await native.close();
  });

  it("Ctrl+digit switches between home and tabs; a missing tab changes nothing", async () => {
    const page = await openPage({ setup: sessionOpens });
    await page.getByRole("button", { name: "Nueva terminal local" }).click();
    await page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: "Terminal local" }).waitFor({ state: "detached" });
    await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 3);
    const ids = await page.locator('[role="tab"]').evaluateAll((tabs) => tabs.map((t) => t.title));
    assert.deepEqual(ids.slice(1).map((t) => t.split(" · ")[0]), ["Terminal local", "Terminal local"]);

    await page.keyboard.press("Control+Digit1");
    assert.equal(await activeTab(page), "Inicio");
    assert.equal(await page.getByRole("navigation", { name: "Secciones" }).isVisible(), true);
    await page.keyboard.press("Control+Digit2");
    assert.equal(await page.locator('[role="tab"]').nth(1).getAttribute("aria-selected"), "true");
    assert.equal(await page.getByRole("navigation", { name: "Secciones" }).count(), 0);
    await page.keyboard.press("Control+Digit3");
    assert.equal(await page.locator('[role="tab"]').nth(2).getAttribute("aria-selected"), "true");
    await page.keyboard.press("Control+Digit5");
    assert.equal(await page.locator('[role="tab"]').nth(2).getAttribute("aria-selected"), "true");
    await page.close();
  });

  it("a handled Ctrl+digit reaches nothing else: the focused session receives no byte, with or without that tab", async () => {
    const page = await openPage({ setup: sessionOpens });
    await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => document.querySelector(".pane-host")?.dataset.status === "connected");
    await page.locator(".xterm-screen").click();
    // Digit2 is this tab itself; 3 (ESC), 4 (the quit byte), 8 (DEL) and 9 name no tab.
    for (const digit of [2, 3, 4, 8, 9]) {
      await page.keyboard.press(`Control+Digit${digit}`);
      assert.equal(await page.locator('[role="tab"]').nth(1).getAttribute("aria-selected"), "true", `Ctrl+${digit}`);
    }
    // A plain key after them is the first and only thing the session gets.
    await page.keyboard.type("x");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length > 0);
    assert.deepEqual(await page.evaluate(() => window.__keloMock.commands("session_write").map((c) => c.args.data)), ["x"]);
    await page.close();
  });

  it("Escape answers only the topmost layer: a question over a drawer leaves the drawer and its edits", async () => {
    const snippet = { id: "n1", name: "Uptime", command: "uptime", createdAt: 1, updatedAt: 1 };
    const page = await openPage({ data: { snippets_list: [snippet], keys_list: [keyRecord("k1", "deploy", "ssh-ed25519")] } });
    const section = (name) => page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name, exact: true }).click();
    const cases = [
      {
        drawer: "Editar snippet",
        open: async () => {
          await section("Snippets");
          await page.locator(".snip-main").filter({ hasText: "Uptime" }).click();
        },
        edit: async (drawer) => drawer.getByLabel("Comando").fill("uptime -p"),
        kept: async (drawer) => assert.equal(await drawer.getByLabel("Comando").inputValue(), "uptime -p"),
        remove: "Eliminar",
      },
      {
        drawer: "deploy",
        open: async () => {
          await section("Keychain");
          await page.locator(".key-main").filter({ hasText: "deploy" }).click();
        },
        remove: "Eliminar llave",
      },
    ];
    for (const c of cases) {
      await c.open();
      const drawer = page.getByRole("form", { name: c.drawer });
      await drawer.waitFor();
      await c.edit?.(drawer);
      await drawer.getByRole("button", { name: c.remove, exact: true }).click();
      await page.getByRole("dialog").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.equal(await drawer.isVisible(), true, c.drawer);
      await c.kept?.(drawer);
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });
    }
    assert.deepEqual(await page.evaluate(() => ["snippet_delete", "key_delete"].flatMap((n) => window.__keloMock.commands(n))), []);
    await page.close();
  });

  it("closing tabs activates the one that took the place, then the last, then home", async () => {
    const page = await openPage({ data: { settings_get: { confirmClose: false } }, setup: sessionOpens });
    for (let i = 0; i < 3; i++) await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 4);
    const tabs = page.locator('[role="tab"]');
    const titles = async () => (await tabs.evaluateAll((els) => els.map((e) => e.getAttribute("aria-selected"))));

    await tabs.nth(2).click();
    await tabs.nth(2).getByRole("button", { name: "Cerrar Terminal local" }).click();
    assert.deepEqual(await titles(), ["false", "false", "true"]);
    await tabs.nth(2).getByRole("button", { name: "Cerrar Terminal local" }).click();
    assert.deepEqual(await titles(), ["false", "true"]);
    await tabs.nth(1).click({ button: "middle" });
    assert.deepEqual(await titles(), ["true"]);
    assert.equal(await page.getByRole("navigation", { name: "Secciones" }).isVisible(), true);
    // The connected tabs closed without a question, and their sessions were closed.
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__keloMock.commands("session_close").map((c) => c.args.id).sort()), ["s1", "s2", "s3"]);
    await page.close();
  });

  it("asks before closing a connected tab; a tab still connecting closes at once", async () => {
    const page = await openPage({
      setup: () => {
        let n = 0;
        window.__keloMock.on("session_open_local", () => (++n === 1 ? { sessionId: "s1", os: null } : new Promise(() => {})));
      },
    });
    await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => document.querySelector('[role="tab"][title="Terminal local · conectado"]'));
    await page.evaluate(() => window.__keloMock.fire("menu", "close-tab"));
    const dialog = page.getByRole("dialog", { name: "Cerrar Terminal local" });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /La sesión está activa\. Se cerrará la conexión\./);
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    assert.deepEqual(await tabNames(page), ["Inicio", "Terminal local"]);

    await page.keyboard.press("Control+Shift+KeyW");
    await dialog.getByRole("button", { name: "Cerrar", exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 1);
    assert.deepEqual(await page.evaluate(() => window.__keloMock.commands("session_close").map((c) => c.args)), [{ id: "s1" }]);

    await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => document.querySelector('[role="tab"][title="Terminal local · conectando"]'));
    await page.keyboard.press("Control+Shift+KeyW");
    await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 1);
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.close();
  });

  it("menu events: palette, new host, settings; tab actions do nothing on the home view", async () => {
    const page = await openPage();
    const fire = (id) => page.evaluate((i) => window.__keloMock.fire("menu", i), id);
    for (const id of ["close-tab", "find", "split", "unknown"]) await fire(id);
    assert.equal(await activeTab(page), "Inicio");

    await fire("palette");
    await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor();
    await fire("palette");
    await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor({ state: "detached" });

    await fire("new-host");
    const drawer = page.getByRole("form", { name: "Nuevo host" });
    await drawer.waitFor();
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });

    await fire("settings");
    await page.getByRole("heading", { name: "Ajustes" }).waitFor();
    const current = page.getByRole("navigation", { name: "Secciones" }).locator('[aria-current="page"]');
    assert.equal(await current.textContent(), "Ajustes");
    await page.close();
  });

  it("the title bar drags and maximises the window; the sidebar counts running forwards", async () => {
    const page = await openPage({ data: { forwards_active: ["f1", "f2"] } });
    await page.getByTitle("2 túnel(es) activos").waitFor();
    const spacer = page.locator(".titlebar-spacer");
    await spacer.click();
    await spacer.dblclick();
    await page.getByRole("tab", { name: "Inicio" }).click();
    const services = await page.evaluate(() => window.__keloMock.shellCalls.map((c) => c.service).filter((s) => s.startsWith("window.") && s !== "window.setTheme"));
    assert.deepEqual(services, ["window.startDragging", "window.startDragging", "window.toggleMaximize"]);

    await page.evaluate(() => window.__keloMock.fire("forward-stopped", { id: "f1", reason: null }));
    await page.getByTitle("1 túnel(es) activos").waitFor();
    await page.evaluate(() => window.__keloMock.fire("forward-stopped", { id: "f2", reason: null }));
    await page.locator(".nav-pill").waitFor({ state: "detached" });
    await page.close();
  });

  it("screenshots of the frame in dark and light", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const theme of ["dark", "light"]) {
      const page = await openPage({
        colorScheme: theme,
        data: { forwards_active: ["f1"] },
        setup: () => window.__keloMock.on("session_open_local", () => ({ sessionId: "s1", os: null })),
      });
      await page.keyboard.press("Control+Shift+KeyT");
      await page.getByRole("tab", { name: /Terminal local/ }).waitFor();
      await page.keyboard.press("Control+Digit1");
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(outputDir, `frame-${theme}.png`) });
      await page.getByTitle("Paleta de comandos").click();
      await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor();
      await page.screenshot({ path: path.join(outputDir, `palette-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});
