import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";

const defaults = {
  appTheme: "system", accent: "blue", theme: "auto", fontFamily: "jetbrains", fontSize: 13.5, lineHeight: 1.2,
  cursorStyle: "block", cursorBlink: true, scrollback: 20000, copyOnSelect: false, rightClickPaste: false,
  optionAsMeta: true, confirmClose: true, hostsView: "grid", hostsSort: "name", autoUpdate: true,
};

// Runs before the page's scripts, so the page takes itself for a Mac.
const onMac = () => Object.defineProperty(navigator, "userAgent", { get: () => "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Chromium" });

const settingsNav = (page) => page.getByRole("navigation", { name: "Categorías de ajustes" });
const sections = (page) => page.getByRole("navigation", { name: "Secciones" });
const pane = (page, name) => settingsNav(page).getByRole("button", { name, exact: true }).click();
const saved = (page) => page.evaluate(() => window.__keloMock.commands("settings_set").map((c) => c.args));
const lastSaved = async (page) => (await saved(page)).at(-1);

async function openSettings(opts = {}) {
  const page = await openPage(opts);
  await sections(page).getByRole("button", { name: "Ajustes", exact: true }).click();
  await settingsNav(page).waitFor();
  return page;
}

describe("settings screen", () => {
  it("six panes in order with their headings; coming back to the section shows Apariencia again", async () => {
    const page = await openSettings();
    const nav = settingsNav(page);
    assert.equal(await nav.getByRole("heading").textContent(), "Ajustes");
    const names = ["Apariencia", "Terminal", "Teclado y ratón", "Actualizaciones", "Atajos", "Acerca de"];
    assert.deepEqual(await nav.getByRole("button").allTextContents(), names);
    const texts = {
      Apariencia: "El tema y el acento se aplican al momento en toda la ventana, terminales incluidas.",
      Terminal: "Fuente, cursor e historial de todas las sesiones, locales y SSH.",
      "Teclado y ratón": "Cómo copias, pegas y cierras sesiones.",
      Actualizaciones: "Kelo se actualiza sola desde updates.kelo.app. Cada versión viene firmada y se verifica antes de instalarse.",
      Atajos: "Todo lo frecuente está a una combinación de teclas.",
      "Acerca de": "Kelo 0.2.0. Cliente SSH local-first para macOS, Windows y Linux.",
    };
    for (const name of names) {
      await pane(page, name);
      assert.equal(await page.getByRole("heading", { level: 2 }).textContent(), name);
      assert.equal(await page.locator(".set-text").textContent(), texts[name]);
      assert.deepEqual(await nav.locator('[aria-current="page"]').allTextContents(), [name]);
    }
    await sections(page).getByRole("button", { name: "Hosts", exact: true }).click();
    await sections(page).getByRole("button", { name: "Ajustes", exact: true }).click();
    assert.equal(await page.getByRole("heading", { level: 2 }).textContent(), "Apariencia");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("appearance choices apply at once and save the whole record", async () => {
    const page = await openSettings({ colorScheme: "light", data: { settings_get: { accent: "rose" } } });
    const root = () =>
      page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.documentElement).getPropertyValue("--accent").trim()]);
    // The root element takes a choice once the page has rendered it, a moment after the save.
    const settled = (want) =>
      page.waitForFunction(([theme, accent]) => {
        const r = document.documentElement;
        return r.dataset.theme === theme && getComputedStyle(r).getPropertyValue("--accent").trim() === accent;
      }, want, { timeout: 10000 }).catch(() => {});
    const appThemes = page.getByRole("radiogroup", { name: "Tema de la app" });
    assert.deepEqual(await appThemes.getByRole("radio").allTextContents(), ["Oscuro", "Claro", "Sistema"]);
    assert.equal(await appThemes.getByRole("radio", { checked: true }).textContent(), "Sistema");
    await page.getByText("Ahora mismo tu sistema usa el modo claro; Kelo cambia con él.").waitFor();
    assert.deepEqual(await root(), ["light", "#c92a62"]);

    const cases = [
      ["Tema de la app", "Oscuro", { appTheme: "dark" }, ["dark", "#c92a62"]],
      ["Color de acento", "Verde", { accent: "green" }, ["dark", "#2fbf71"]],
      ["Tema de la terminal", "Nord", { theme: "nord" }, ["dark", "#2fbf71"]],
      ["Tema de la app", "Claro", { appTheme: "light" }, ["light", "#2fbf71"]],
    ];
    let expected = { ...defaults, accent: "rose" };
    for (const [group, choice, change, want] of cases) {
      await page.getByRole("radiogroup", { name: group }).getByRole("radio", { name: choice, exact: true }).click();
      expected = { ...expected, ...change };
      assert.deepEqual(await lastSaved(page), { key: "ui", value: expected }, choice);
      await settled(want);
      assert.deepEqual(await root(), want, choice);
      const checked = page.getByRole("radiogroup", { name: group }).getByRole("radio", { checked: true });
      assert.equal(await checked.evaluate((el) => el.getAttribute("aria-label") ?? el.textContent), choice);
    }
    assert.equal(await page.getByText(/Ahora mismo tu sistema usa el modo/).count(), 0);
    assert.equal(await page.locator(".accent-name").textContent(), "Verde");

    // Swatches: the six accents in order, named and titled; the check only on the chosen one.
    const swatches = page.getByRole("radiogroup", { name: "Color de acento" }).getByRole("radio");
    assert.deepEqual(
      await swatches.evaluateAll((els) => els.map((el) => [el.getAttribute("aria-label"), el.title, el.querySelectorAll("svg").length])),
      [["Azul", "Azul", 0], ["Violeta", "Violeta", 0], ["Rosa", "Rosa", 0], ["Verde", "Verde", 1], ["Ámbar", "Ámbar", 0], ["Turquesa", "Turquesa", 0]],
    );
    // Terminal themes: "auto" first, then the eleven themes; previews use the chosen font.
    const themes = page.getByRole("radiogroup", { name: "Tema de la terminal" }).getByRole("radio");
    assert.equal(await themes.count(), 12);
    assert.deepEqual(await themes.first().locator(".theme-name").innerText(), "Igual que la app\nauto");
    await page.getByRole("radiogroup", { name: "Tema de la app" }).getByRole("radio", { name: "Oscuro" }).click();
    // The "auto" preview follows the app theme and the accent: kelo colours, and Nord's own background.
    const previews = page.locator(".theme-preview");
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".theme-preview")).backgroundColor === "rgb(19, 21, 31)");
    assert.equal(await previews.nth(6).evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(46, 52, 64)");
    // Its cursor-free preview still carries the theme's colours: green prompt, blue path.
    assert.deepEqual(
      await previews.first().locator("span").evaluateAll((els) => els.slice(0, 2).map((el) => getComputedStyle(el).color)),
      ["rgb(63, 207, 142)", "rgb(91, 156, 246)"],
    );
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("terminal pane: each control sets its preference, hints and the sample follow", async () => {
    const page = await openSettings();
    await pane(page, "Terminal");
    const hint = (label) => page.locator(".set-row", { has: page.locator(".set-row-label", { hasText: label }) }).locator(".set-row-hint");
    assert.equal(await hint("Tamaño").textContent(), "13.5 px");
    assert.equal(await hint("Interlineado").textContent(), "1.20");
    assert.equal(await hint("Historial").textContent(), "Líneas que puedes volver a ver con la rueda del ratón.");
    assert.deepEqual(await page.getByLabel("Fuente de la terminal").locator("option").allTextContents(), [
      "JetBrains Mono", "Fira Code", "Source Code Pro", "IBM Plex Mono", "Del sistema",
    ]);
    assert.deepEqual(await page.getByLabel("Líneas de historial").locator("option").allTextContents(), [
      "1000 líneas", "5000 líneas", "20.000 líneas", "50.000 líneas", "100.000 líneas",
    ]);
    assert.equal(await page.getByLabel("Líneas de historial").inputValue(), "20000");

    const cases = [
      [() => page.getByLabel("Fuente de la terminal").selectOption("fira"), { fontFamily: "fira" }],
      [() => page.getByLabel("Tamaño de fuente").fill("16"), { fontSize: 16 }],
      [() => page.getByLabel("Interlineado").fill("1.45"), { lineHeight: 1.45 }],
      [() => page.getByRole("radiogroup", { name: "Forma del cursor" }).getByRole("radio", { name: "Subrayado" }).click(), { cursorStyle: "underline" }],
      [() => page.getByRole("switch", { name: "Cursor parpadeante" }).click(), { cursorBlink: false }],
      [() => page.getByLabel("Líneas de historial").selectOption("100000"), { scrollback: 100000 }],
    ];
    let expected = { ...defaults };
    for (const [act, change] of cases) {
      await act();
      expected = { ...expected, ...change };
      assert.deepEqual((await lastSaved(page)).value, expected, JSON.stringify(change));
    }
    assert.equal(await hint("Tamaño").textContent(), "16 px");
    assert.equal(await hint("Interlineado").textContent(), "1.45");
    assert.deepEqual(
      await page.getByRole("radiogroup", { name: "Forma del cursor" }).getByRole("radio").evaluateAll((els) => els.map((e) => `${e.textContent}:${e.getAttribute("aria-checked")}`)),
      ["Bloque:false", "Barra:false", "Subrayado:true"],
    );
    const sample = page.locator(".set-sample");
    assert.equal(await sample.textContent(), "deploy@web-01:~$ tail -f /var/log/nginx/access.log");
    assert.deepEqual(
      await sample.evaluate((el) => [getComputedStyle(el).fontFamily, getComputedStyle(el).fontSize, getComputedStyle(el).lineHeight]),
      ['"Fira Code", monospace', "16px", `${16 * 1.45}px`],
    );
    // The slider's range and steps.
    assert.deepEqual(
      await page.getByLabel("Tamaño de fuente").evaluate((el) => [el.min, el.max, el.step]),
      ["10", "24", "0.5"],
    );
    assert.deepEqual(await page.getByLabel("Interlineado").evaluate((el) => [el.min, el.max, el.step]), ["1", "1.6", "0.05"]);
    await page.close();
  });

  it("keyboard pane and shortcuts differ on a Mac and elsewhere", async () => {
    const platforms = [
      {
        name: "linux",
        setup: [],
        toggles: ["Copiar al seleccionar", "Clic derecho para pegar", "Confirmar al cerrar"],
        keys: [
          ["Buscar hosts, snippets y acciones", ["Ctrl+Shift+K"]],
          ["Nueva terminal local", ["Ctrl+Shift+T"]],
          ["Nuevo host", ["Ctrl+Shift+N"]],
          ["Cerrar pestaña", ["Ctrl+Shift+W"]],
          ["Buscar en la terminal", ["Ctrl+Shift+F"]],
          ["Dividir panel", ["Ctrl+Shift+D"]],
          ["Ir a una pestaña", ["Ctrl+1", "Ctrl+9"]],
          ["Copiar y pegar en la terminal", ["Ctrl+Shift+C / V"]],
          ["Ajustes", ["—"]],
        ],
      },
      {
        name: "mac",
        setup: onMac,
        toggles: ["Copiar al seleccionar", "Clic derecho para pegar", "Option como Meta", "Confirmar al cerrar"],
        keys: [
          ["Buscar hosts, snippets y acciones", ["⌘K"]],
          ["Nueva terminal local", ["⌘T"]],
          ["Nuevo host", ["⌘N"]],
          ["Cerrar pestaña", ["⌘W"]],
          ["Buscar en la terminal", ["⌘F"]],
          ["Dividir panel", ["⌘D"]],
          ["Ir a una pestaña", ["⌘1", "⌘9"]],
          ["Copiar y pegar en la terminal", ["⌘C / ⌘V"]],
          ["Ajustes", ["⌘,"]],
        ],
      },
    ];
    for (const platform of platforms) {
      const page = await openSettings({ setup: platform.setup });
      await pane(page, "Teclado y ratón");
      const toggles = page.getByRole("switch");
      assert.deepEqual(await toggles.evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), platform.toggles, platform.name);
      // Each toggle flips its own preference and nothing else.
      const keyOf = { "Copiar al seleccionar": "copyOnSelect", "Clic derecho para pegar": "rightClickPaste", "Option como Meta": "optionAsMeta", "Confirmar al cerrar": "confirmClose" };
      let expected = { ...defaults };
      for (const label of platform.toggles) {
        await page.getByRole("switch", { name: label }).click();
        expected = { ...expected, [keyOf[label]]: !expected[keyOf[label]] };
        assert.deepEqual((await lastSaved(page)).value, expected, label);
        assert.equal(await page.getByRole("switch", { name: label }).getAttribute("aria-checked"), String(expected[keyOf[label]]));
      }
      assert.equal(
        await page.locator(".set-row", { hasText: "Confirmar al cerrar sesiones activas" }).locator(".set-row-hint").textContent(),
        "Evita cerrar por error una pestaña conectada.",
      );

      await pane(page, "Atajos");
      const rows = await page.locator(".set-shortcuts li").evaluateAll((lis) =>
        lis.map((li) => [li.querySelector(".set-row-label").textContent, [...li.querySelectorAll("kbd")].map((k) => k.textContent), li.querySelector(".set-keys").textContent]),
      );
      assert.deepEqual(rows.map(([action, caps]) => [action, caps]), platform.keys, platform.name);
      const range = rows.find(([action]) => action === "Ir a una pestaña")[2];
      assert.equal(range, platform.name === "mac" ? "⌘1 … ⌘9" : "Ctrl+1 … Ctrl+9");
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  it("Restablecer asks first and then puts every preference back, host view and updates included", async () => {
    const changed = {
      appTheme: "light", accent: "amber", theme: "dracula", fontFamily: "plex", fontSize: 18, lineHeight: 1.5,
      cursorStyle: "bar", cursorBlink: false, scrollback: 5000, copyOnSelect: true, rightClickPaste: true,
      optionAsMeta: false, confirmClose: false, hostsView: "list", hostsSort: "recent", autoUpdate: false,
    };
    const page = await openSettings({ data: { settings_get: changed } });
    await pane(page, "Acerca de");
    const rows = await page.locator(".set-row").evaluateAll((els) => els.map((el) => [el.querySelector(".set-row-label").textContent, el.querySelector(".set-row-hint").textContent, el.querySelectorAll(".set-row-icon svg").length]));
    assert.deepEqual(rows, [
      ["Tus credenciales", "Contraseñas, llaves y passphrases se guardan solo en el llavero del sistema.", 1],
      ["Sin cuenta ni telemetría", "Hosts, snippets y ajustes viven en este equipo. Kelo no envía datos de uso.", 1],
      ["Restablecer ajustes", "Vuelve a los valores de fábrica de apariencia, terminal y teclado. No toca hosts ni llaves.", 0],
    ]);

    const dialog = page.getByRole("dialog", { name: "Restablecer ajustes" });
    await page.getByRole("button", { name: "Restablecer", exact: true }).click();
    assert.match(await dialog.textContent(), /Se perderán tu tema, acento y preferencias de terminal\./);
    assert.equal(await dialog.getByRole("button", { name: "Restablecer" }).getAttribute("class"), "btn btn-primary");
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await saved(page), []);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");

    await page.getByRole("button", { name: "Restablecer", exact: true }).click();
    await dialog.getByRole("button", { name: "Restablecer" }).click();
    assert.deepEqual(await saved(page), [{ key: "ui", value: defaults }]);
    // Back to the system theme (dark here) and the blue accent at once.
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim()), "#2a6cf0");
    await page.close();
  });

  it("screenshots: appearance, terminal and shortcuts (dark and light)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const theme of ["dark", "light"]) {
      const page = await openSettings({ colorScheme: theme, data: { settings_get: { appTheme: "system", accent: "violet", theme: "auto" } } });
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(outputDir, `settings-appearance-${theme}.png`) });
      await page.locator(".set-body").evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await page.screenshot({ path: path.join(outputDir, `settings-appearance-themes-${theme}.png`) });
      await pane(page, "Terminal");
      await page.screenshot({ path: path.join(outputDir, `settings-terminal-${theme}.png`) });
      await pane(page, "Atajos");
      await page.screenshot({ path: path.join(outputDir, `settings-shortcuts-${theme}.png`) });
      await pane(page, "Acerca de");
      await page.screenshot({ path: path.join(outputDir, `settings-about-${theme}.png`) });
      await page.setViewportSize({ width: 900, height: 700 });
      await pane(page, "Apariencia");
      await page.screenshot({ path: path.join(outputDir, `settings-narrow-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});
