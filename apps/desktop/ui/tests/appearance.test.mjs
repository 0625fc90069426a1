import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

const rootLook = (page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    return {
      theme: root.dataset.theme,
      accent: getComputedStyle(root).getPropertyValue("--accent").trim(),
      accentText: getComputedStyle(root).getPropertyValue("--accent-text").trim(),
      background: getComputedStyle(document.body).backgroundColor,
      stored: localStorage.getItem("kelo.appearance"),
    };
  });

// Records the appearance at the moment the page first puts content into #root.
function recordFirstRender() {
  new MutationObserver((_, observer) => {
    const root = document.getElementById("root");
    if (root && root.firstChild) {
      window.__firstRender = {
        theme: document.documentElement.dataset.theme,
        background: getComputedStyle(document.body).backgroundColor,
        accent: getComputedStyle(document.documentElement).getPropertyValue("--accent").trim(),
      };
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

describe("appearance and preferences", () => {
  it("a stored {accent: rose} keeps every other default and paints the rose accent", async () => {
    const page = await openPage({ harness: true, data: { settings_get: { accent: "rose", extra: 1 } }, colorScheme: "dark" });
    await page.waitForFunction(() => window.__harness.store.settings.accent === "rose");
    const settings = await page.evaluate(() => window.__harness.store.settings);
    assert.deepEqual(settings, {
      appTheme: "system", accent: "rose", theme: "auto", fontFamily: "jetbrains", fontSize: 13.5, lineHeight: 1.2,
      cursorStyle: "block", cursorBlink: true, scrollback: 20000, copyOnSelect: false, rightClickPaste: false,
      optionAsMeta: true, confirmClose: true, hostsView: "grid", hostsSort: "name", autoUpdate: true, extra: 1,
    });
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() === "#c92a62");
    const look = await rootLook(page);
    assert.equal(look.theme, "dark");
    assert.equal(look.accentText, "#ff7aa6");
    assert.deepEqual(JSON.parse(look.stored), { theme: "system", accent: "rose" });
    const themes = await page.evaluate(() => window.__keloMock.shellCalls.filter((c) => c.service === "window.setTheme").map((c) => c.args.theme));
    assert.ok(themes.length > 0 && themes.every((t) => t === null));
    await page.close();
  });

  it("a stored light theme paints from the first frame, before the preferences answer", async () => {
    const page = await openPage({
      harness: true,
      colorScheme: "dark",
      // Reduced motion gives every property change a 0.01 ms transition, which the probe would see mid-way.
      reducedMotion: "no-preference",
      storage: { "kelo.appearance": JSON.stringify({ theme: "light", accent: "green" }) },
      setup: [recordFirstRender, () => window.__keloMock.on("settings_get", () => new Promise(() => {}))],
    });
    const first = await page.evaluate(() => window.__firstRender);
    assert.deepEqual(first, { theme: "light", background: "rgb(231, 234, 240)", accent: "#2fbf71" });
    const themes = await page.evaluate(() => window.__keloMock.shellCalls.filter((c) => c.service === "window.setTheme").map((c) => c.args.theme));
    assert.deepEqual(themes, ["light"]);
    await page.close();
  });

  it("stored text that is not JSON gives the system theme with the blue accent", async () => {
    const page = await openPage({ harness: true, colorScheme: "light", reducedMotion: "no-preference", storage: { "kelo.appearance": "{no json" }, setup: recordFirstRender });
    assert.deepEqual(await page.evaluate(() => window.__firstRender), { theme: "light", background: "rgb(231, 234, 240)", accent: "#2a6cf0" });
    await page.close();
  });

  it("the system theme is followed live; updateSettings applies and saves the whole record", async () => {
    const page = await openPage({ harness: true, colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    assert.equal(await page.evaluate(() => window.__harness.store.resolvedTheme), "light");

    await page.evaluate(() => window.__harness.store.updateSettings({ appTheme: "dark", accent: "cyan" }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    const look = await rootLook(page);
    assert.equal(look.accent, "#25b2c2");
    assert.deepEqual(JSON.parse(look.stored), { theme: "dark", accent: "cyan" });
    const saved = await page.evaluate(() => window.__keloMock.commands("settings_set").at(-1).args);
    assert.equal(saved.key, "ui");
    assert.equal(saved.value.appTheme, "dark");
    assert.equal(saved.value.accent, "cyan");
    assert.equal(saved.value.scrollback, 20000);
    const themes = await page.evaluate(() => window.__keloMock.shellCalls.filter((c) => c.service === "window.setTheme").map((c) => c.args.theme));
    assert.equal(themes.at(-1), "dark");
    await page.close();
  });

  it("a failed reload keeps the lists and shows the error; forward-stopped updates the running set", async () => {
    const page = await openPage({ harness: true, data: { forwards_active: ["f1", "f2"] } });
    await page.waitForFunction(() => window.__harness.store.activeForwards.size === 2);
    await page.evaluate(() => window.__keloMock.fire("forward-stopped", { id: "f1", reason: null }));
    await page.waitForFunction(() => window.__harness.store.activeForwards.size === 1);
    assert.equal(await page.getByRole("status").count(), 0);
    await page.evaluate(() => window.__keloMock.fire("forward-stopped", { id: "f2", reason: "conexión perdida" }));
    await page.getByRole("status").filter({ hasText: "Túnel detenido: conexión perdida" }).waitFor();

    await page.evaluate(() => {
      window.__keloMock.on("keys_list", () => Promise.reject({ code: "other", message: "abriendo el llavero del sistema: bloqueado" }));
      window.__keloMock.on("forwards_active", () => ["f3"]);
      return window.__harness.store.reload();
    });
    await page.getByRole("status").filter({ hasText: "abriendo el llavero del sistema: bloqueado" }).waitFor();
    assert.equal(await page.evaluate(() => window.__harness.store.activeForwards.has("f3")), false);
    await page.close();
  });
});
