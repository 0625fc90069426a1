import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";

// What the shell's updater answers when the update server cannot be reached.
const OFFLINE = "network error fetching https://updates.kelo.app/releases/latest.json: Could not resolve host: updates.kelo.app";
const CONTACT = "No se pudo contactar con updates.kelo.app. Revisa la conexión.";
const BAD_SIGNATURE = "La firma de la actualización no es válida; no se instaló nada.";
const HOUR = 60 * 60 * 1000;

/**
 * The shell's updater services in the page. "offline": every updater call fails the way the
 * shell's updater does without a way to the update server. Otherwise each call waits until the
 * test answers it (window.__updater.answer / fail) and download messages are sent with
 * window.__updater.emit.
 */
function updaterShell(mode, offline) {
  const shell = window.__kelo.shell;
  const pending = [];
  window.__updater = {
    calls: [],
    pending(service) { return pending.filter((p) => p.service === service && !p.done).length; },
    settle(service, ok, value) {
      const call = pending.find((p) => p.service === service && !p.done);
      call.done = true;
      (ok ? call.resolve : call.reject)(value);
    },
    emit(msg) {
      const download = window.__updater.calls.findLast((c) => c.service === "updater.download");
      window.__keloMock.emit(download.args.onEvent.__channel, msg);
    },
  };
  window.__kelo.shell = (service, args) => {
    if (!service.startsWith("updater.")) return shell.call(window.__kelo, service, args);
    window.__updater.calls.push({ service, args: JSON.parse(JSON.stringify(args)) });
    if (mode === "offline") return Promise.reject(offline);
    return new Promise((resolve, reject) => pending.push({ service, resolve, reject, done: false }));
  };
}

const withUpdater = (mode = "answer") => [`(${updaterShell})(${JSON.stringify(mode)}, ${JSON.stringify(OFFLINE)})`];

async function settle(page, service, ok, value) {
  await page.waitForFunction((s) => window.__updater.pending(s) > 0, service);
  await page.evaluate(([s, o, v]) => window.__updater.settle(s, o, v), [service, ok, value]);
}
const answer = (page, service, value = null) => settle(page, service, true, value);
const fail = (page, service, reason) => settle(page, service, false, reason);
const emit = (page, msg) => page.evaluate((m) => window.__updater.emit(m), msg);
const updaterCalls = (page, service) =>
  page.evaluate((s) => window.__updater.calls.filter((c) => c.service === s).map((c) => c.args), service);
const restarts = (page) => page.evaluate(() => window.__keloMock.shellCalls.filter((c) => c.service === "process.restart").length);

const release = { id: 7, version: "0.3.0", body: "Novedades:\n- Túneles más estables\n- Corrige el reintento", date: "2026-12-01T10:00:00Z" };

const sections = (page) => page.getByRole("navigation", { name: "Secciones" });
const checkButton = (page) => page.getByRole("button", { name: "Buscar actualizaciones" });
const stateBlock = (page) => page.locator(".upd-state");
const hintOf = (page, label) => page.locator(".set-row", { has: page.locator(".set-row-label", { hasText: label }) }).locator(".set-row-hint");
const bar = (page) =>
  page.getByRole("progressbar").evaluate((el) => [el.getAttribute("aria-valuenow"), el.firstElementChild.style.width]);

async function openUpdates(opts = {}) {
  const page = await openPage({ setup: withUpdater(opts.mode), ...opts });
  await sections(page).getByRole("button", { name: "Ajustes", exact: true }).click();
  await page.getByRole("navigation", { name: "Categorías de ajustes" }).getByRole("button", { name: "Actualizaciones" }).click();
  await checkButton(page).waitFor();
  return page;
}

describe("update flow", () => {
  it("finds, downloads with progress, installs and restarts", async () => {
    const page = await openUpdates({ data: { settings_get: { autoUpdate: false } } });
    assert.equal(await hintOf(page, "Versión instalada").textContent(), "Todavía no se ha comprobado en esta sesión.");
    assert.equal(await page.locator(".upd-version").textContent(), "Kelo 0.2.0");
    assert.equal(await stateBlock(page).innerText(), "Buscar actualizaciones");

    await checkButton(page).click();
    await page.getByText("Buscando una versión nueva…").waitFor();
    assert.equal(await checkButton(page).isDisabled(), true);
    await answer(page, "updater.check", release);
    await page.getByText("Descargando Kelo 0.3.0…").waitFor();
    assert.deepEqual(await updaterCalls(page, "updater.check"), [{ timeout: 30000 }]);
    const [download] = await updaterCalls(page, "updater.download");
    assert.equal(download.id, 7);
    assert.equal(typeof download.onEvent.__channel, "number");
    const today = await page.evaluate(() => new Intl.DateTimeFormat("es", { day: "numeric", month: "short", year: "numeric" }).format(new Date()));
    assert.equal(await hintOf(page, "Versión instalada").textContent(), `Última comprobación: ${today}`);

    // Progress: a fraction of the announced size, never past the end.
    const steps = [
      [{ event: "Started", data: { contentLength: 1000 } }, ["0", "0%"]],
      [{ event: "Progress", data: { chunkLength: 250 } }, ["25", "25%"]],
      [{ event: "Progress", data: { chunkLength: 500 } }, ["75", "75%"]],
      [{ event: "Progress", data: { chunkLength: 600 } }, ["100", "100%"]],
    ];
    for (const [msg, shown] of steps) {
      await emit(page, msg);
      assert.deepEqual(await bar(page), shown, JSON.stringify(msg));
    }
    // The sidebar's card shows the same download.
    assert.equal(await page.locator(".update-card .update-title").textContent(), "Descargando Kelo 0.3.0");
    await emit(page, { event: "Finished" });
    await answer(page, "updater.download");

    const ready = page.locator(".upd-ready");
    await ready.waitFor();
    assert.equal(await ready.locator(".upd-ready-title").textContent(), " Kelo 0.3.0 está descargada y verificada.");
    assert.equal(await ready.locator(".upd-notes").textContent(), release.body);
    assert.equal(await page.getByRole("img", { name: "Actualización lista" }).count(), 1);
    assert.match(await page.locator(".update-card").innerText(), /Kelo 0\.3\.0 está lista/);
    assert.equal(await checkButton(page).isDisabled(), false);

    await ready.getByRole("button", { name: "Reiniciar y actualizar" }).click();
    const installing = ready.getByRole("button", { name: "Instalando…" });
    await installing.waitFor();
    assert.equal(await installing.isDisabled(), true);
    assert.equal(await checkButton(page).isDisabled(), true);
    assert.deepEqual(await updaterCalls(page, "updater.install"), [{ id: 7 }]);
    assert.equal(await restarts(page), 0);
    await answer(page, "updater.install");
    await page.waitForFunction(() => window.__keloMock.shellCalls.some((c) => c.service === "process.restart"));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("no newer version, and a download of unknown size", async () => {
    const page = await openUpdates({ data: { settings_get: { autoUpdate: false } } });
    await checkButton(page).click();
    await answer(page, "updater.check", null);
    await page.getByText("Tienes la última versión.").waitFor();
    // In the success colour (--ok of the dark theme), once any colour transition has ended.
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector(".upd-current")).color === "rgb(63, 207, 142)", null,
      { timeout: 5000 });
    assert.equal(await updaterCalls(page, "updater.download").then((c) => c.length), 0);

    await checkButton(page).click();
    await answer(page, "updater.check", { ...release, body: null, date: null });
    await page.getByRole("progressbar").waitFor();
    for (const msg of [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 4096 } }]) {
      await emit(page, msg);
      assert.deepEqual(await bar(page), [null, "15%"], JSON.stringify(msg));
    }
    assert.equal(await page.locator(".update-card .progress-fill").evaluate((el) => el.style.width), "15%");
    await answer(page, "updater.download");
    await page.locator(".upd-ready").waitFor();
    assert.equal(await page.locator(".upd-notes").count(), 0);
    await page.close();
  });

  it("each failure ends in an error with its text; nothing is installed after a bad download", async () => {
    const page = await openUpdates({ data: { settings_get: { autoUpdate: false } } });
    const cases = [
      // [failing service, what it rejects with, text shown]
      ["updater.check", OFFLINE, CONTACT],
      ["updater.check", "the server answered HTTP 404 for https://updates.kelo.app/releases/latest.json",
        "the server answered HTTP 404 for https://updates.kelo.app/releases/latest.json"],
      ["updater.check", "error sending request for url (https://updates.kelo.app/releases/latest.json)", CONTACT],
      ["updater.check", "Network unreachable", CONTACT],
      ["updater.check", "dns lookup failed", CONTACT],
      ["updater.check", "Connection refused", CONTACT],
      ["updater.check", "operation Timed Out", CONTACT],
      ["updater.check", "timeout", CONTACT],
      ["updater.check", "time out", CONTACT],
      ["updater.check", { code: "other", message: "the manifest has no entry for this platform" }, "the manifest has no entry for this platform"],
      ["updater.download", "Signature verification failed: the file was modified", BAD_SIGNATURE],
      ["updater.download", "signature made with another key than the configured one", BAD_SIGNATURE],
      ["updater.download", "write to the download folder failed", "write to the download folder failed"],
    ];
    for (const [service, reason, text] of cases) {
      await checkButton(page).click();
      if (service === "updater.download") {
        await answer(page, "updater.check", release);
        await emit(page, { event: "Started", data: { contentLength: 10 } });
      }
      await fail(page, service, reason);
      const alert = stateBlock(page).getByRole("alert");
      await alert.filter({ hasText: text }).waitFor();
      assert.equal(await alert.textContent(), text, JSON.stringify(reason));
      assert.equal(await page.locator(".upd-ready").count(), 0);
    }
    // The failed download offers nothing to install: no card, no dot, and install never called.
    assert.equal(await page.locator(".update-card").count(), 0);
    assert.equal(await page.getByRole("img", { name: "Actualización lista" }).count(), 0);
    assert.deepEqual(await updaterCalls(page, "updater.install"), []);
    assert.equal(await restarts(page), 0);
    assert.equal(await page.getByRole("status").count(), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a failed install is reported and nothing restarts; a failed check keeps the last check's date", async () => {
    const page = await openUpdates({ data: { settings_get: { autoUpdate: false } }, clock: true });
    await checkButton(page).click();
    await answer(page, "updater.check", release);
    await answer(page, "updater.download");
    await page.getByRole("button", { name: "Reiniciar y actualizar" }).click();
    await fail(page, "updater.install", "could not replace the program file: Permission denied");
    await stateBlock(page).getByRole("alert").filter({ hasText: "could not replace the program file: Permission denied" }).waitFor();
    assert.equal(await restarts(page), 0);
    const checked = await hintOf(page, "Versión instalada").textContent();
    assert.match(checked, /^Última comprobación: /);

    // Two days later a check fails: the date of the last answered check stays.
    await page.clock.fastForward(48 * HOUR);
    await checkButton(page).click();
    await fail(page, "updater.check", "Connection reset by peer");
    await stateBlock(page).getByRole("alert").filter({ hasText: CONTACT }).waitFor();
    assert.equal(await hintOf(page, "Versión instalada").textContent(), checked);
    await page.close();
  });

  it("a check the shell never answers gives up after 30 s with the contact text", async () => {
    const page = await openUpdates({ data: { settings_get: { autoUpdate: false } }, clock: true });
    await checkButton(page).click();
    await page.waitForFunction(() => window.__updater.pending("updater.check") === 1);
    await page.clock.fastForward(29_000);
    assert.equal(await page.getByText("Buscando una versión nueva…").count(), 1);
    await page.clock.fastForward(1_500);
    await stateBlock(page).getByRole("alert").filter({ hasText: CONTACT }).waitFor();
    assert.equal(await hintOf(page, "Versión instalada").textContent(), "Todavía no se ha comprobado en esta sesión.");
    // A late answer of that check changes nothing; the button works again.
    await answer(page, "updater.check", release);
    await page.waitForTimeout(100);
    assert.deepEqual(await updaterCalls(page, "updater.download"), []);
    assert.equal(await stateBlock(page).getByRole("alert").textContent(), CONTACT);
    assert.equal(await checkButton(page).isDisabled(), false);
    await page.close();
  });

  it("automatic checks: 8 s after start, then every 6 hours from the start, only while the preference is on", async () => {
    const page = await openUpdates({ clock: true });
    const checks = async () => (await updaterCalls(page, "updater.check")).length;
    const answerAll = async () => {
      while (await page.evaluate(() => window.__updater.pending("updater.check")) > 0) await answer(page, "updater.check", null);
    };
    await page.clock.fastForward(6_000);
    assert.equal(await checks(), 0);
    await page.clock.fastForward(3_000);
    await page.waitForFunction(() => window.__updater.calls.length === 1);
    await answerAll();
    await page.getByText("Tienes la última versión.").waitFor();

    await page.clock.fastForward(6 * HOUR - 12_000);
    assert.equal(await checks(), 1);
    await page.clock.fastForward(4_000);
    await page.waitForFunction(() => window.__updater.calls.length === 2);
    await answerAll();

    // Switched off: no timer fires; switched on again: 8 s from that moment.
    const toggle = page.getByRole("switch", { name: "Actualizar automáticamente" });
    await toggle.click();
    await page.clock.fastForward(13 * HOUR);
    assert.equal(await checks(), 2);
    await toggle.click();
    await page.clock.fastForward(7_000);
    assert.equal(await checks(), 2);
    await page.clock.fastForward(1_500);
    await page.waitForFunction(() => window.__updater.calls.length === 3);

    // A check still running when the palette asks for one: no second check.
    await page.keyboard.press("Control+Shift+KeyK");
    await page.keyboard.type("Buscar actualizaciones");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(100);
    assert.equal(await checks(), 3);
    await answerAll();
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("with the preference off in the stored record nothing checks by itself; the button still does", async () => {
    const page = await openUpdates({ mode: "offline", clock: true, data: { settings_get: { autoUpdate: false } } });
    await page.clock.fastForward(7 * HOUR);
    assert.deepEqual(await updaterCalls(page, "updater.check"), []);
    await checkButton(page).click();
    await stateBlock(page).getByRole("alert").filter({ hasText: CONTACT }).waitFor();
    await page.close();
  });

  it("without a way to the update server the automatic check fails quietly, the pane tells why", async () => {
    const page = await openPage({ setup: withUpdater("offline"), clock: true });
    await page.clock.fastForward(8_500);
    await page.waitForFunction(() => window.__updater.calls.length === 1);
    await page.waitForTimeout(100);
    assert.equal(await page.getByRole("status").count(), 0);
    assert.equal(await page.locator(".update-card").count(), 0);
    await sections(page).getByRole("button", { name: "Ajustes", exact: true }).click();
    await page.getByRole("navigation", { name: "Categorías de ajustes" }).getByRole("button", { name: "Actualizaciones" }).click();
    assert.equal(await stateBlock(page).getByRole("alert").textContent(), CONTACT);
    assert.equal(await hintOf(page, "Versión instalada").textContent(), "Todavía no se ha comprobado en esta sesión.");
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("screenshots: downloading, ready with notes, and an error (dark and light)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const theme of ["dark", "light"]) {
      const page = await openUpdates({ colorScheme: theme, data: { settings_get: { autoUpdate: false } } });
      await checkButton(page).click();
      await answer(page, "updater.check", release);
      await emit(page, { event: "Started", data: { contentLength: 100 } });
      await emit(page, { event: "Progress", data: { chunkLength: 42 } });
      await page.waitForTimeout(250);
      await page.screenshot({ path: path.join(outputDir, `settings-updates-downloading-${theme}.png`) });
      await answer(page, "updater.download");
      await page.locator(".upd-ready").waitFor();
      await page.screenshot({ path: path.join(outputDir, `settings-updates-ready-${theme}.png`) });
      await checkButton(page).click();
      await fail(page, "updater.check", "Connection refused");
      await stateBlock(page).getByRole("alert").waitFor();
      await page.screenshot({ path: path.join(outputDir, `settings-updates-error-${theme}.png`) });
      await page.close();
    }
  });
});
