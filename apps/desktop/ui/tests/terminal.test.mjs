import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";
import flow from "../src/api/flow.json" with { type: "json" };
import {
  channelOf, commandArgs, emit, focusPane, localSessions, noWebgl, paneHosts, paneText, waitForStatuses, waitForText,
} from "./support/terminal-helpers.mjs";

const rail = (page, name) => page.getByRole("navigation", { name: "Herramientas de la sesión" }).getByRole("button", { name });

describe("terminal pane", () => {
  it("drops typing while connecting, resizes only once connected and to the widget's size, then types into the session", async () => {
    const page = await openPage({
      setup: () => {
        window.__openLocal = [];
        window.__keloMock.on("session_open_local", () => new Promise((resolve) => window.__openLocal.push(resolve)));
      },
    });
    await page.keyboard.press("Control+Shift+KeyT");
    await page.waitForFunction(() => window.__openLocal.length === 1);
    await waitForStatuses(page, ["connecting"]);
    await page.keyboard.type("abc");

    const [opened] = await commandArgs(page, "session_open_local");
    const width = () => page.locator(".xterm-screen").evaluate((el) => el.getBoundingClientRect().width);
    const before = await width();
    await page.setViewportSize({ width: 900, height: 600 });
    await page.waitForFunction((w) => document.querySelector(".xterm-screen").getBoundingClientRect().width < w, before);
    assert.deepEqual(await commandArgs(page, "session_resize"), []);

    await page.evaluate(() => window.__openLocal[0]({ sessionId: "s1", os: null }));
    await waitForStatuses(page, ["connected"]);
    // The layout may settle in more than one step; the last size sent is the widget's.
    await page.waitForFunction(() => {
      const last = window.__keloMock.commands("session_resize").at(-1)?.args;
      const size = document.querySelector(".pane-host").terminalSize();
      return last?.cols === size.cols && last?.rows === size.rows;
    });
    const resizes = await commandArgs(page, "session_resize");
    assert.ok(resizes.every((r) => r.id === "s1"));
    assert.ok(resizes.at(-1).cols < opened.cols, `${resizes.at(-1).cols} < ${opened.cols}`);

    await page.keyboard.type("x");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 1);
    assert.deepEqual(await commandArgs(page, "session_write"), [{ id: "s1", data: "x" }]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("SSH pane: cancelled prompt, refused connection and ended session each wait for Enter, then reconnect in place", async () => {
    const page = await openPage({
      setup: () => {
        const answers = [
          Promise.reject({ code: "needs_password", message: "Falta la contraseña" }),
          Promise.reject({ code: "host_key_rejected", message: "Rechazaste la clave del servidor" }),
          { sessionId: "q1", os: "debian" },
          { sessionId: "q2", os: "debian" },
        ];
        answers.forEach((a) => a instanceof Promise && a.catch(() => {}));
        let n = 0;
        window.__keloMock.on("session_open_ssh", () => answers[n++]);
      },
    });
    await page.getByLabel("Buscar hosts o conectar").fill("ana@srv.lan:2222");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Contraseña para ana@srv.lan:2222" }).waitFor();
    await page.keyboard.press("Escape");
    await waitForText(page, 0, /Conexión cancelada\. Pulsa Enter para reintentar\./);
    assert.match(await paneText(page), /^Conectando a ana@srv\.lan:2222…/);
    await waitForStatuses(page, ["closed"]);

    await focusPane(page, 0);
    await page.keyboard.type("no");
    await page.keyboard.press("Enter");
    await waitForText(page, 0, /✗ Rechazaste la clave del servidor\nPulsa Enter para reintentar\./);

    await page.keyboard.press("Enter");
    await waitForStatuses(page, ["connected"]);
    await page.waitForFunction(() => document.querySelector(".pane-host").dataset.sessionId === "q1");
    const events = await channelOf(page, "session_open_ssh", 2, "onEvent");
    await emit(page, events, { type: "closed", reason: null });
    await waitForText(page, 0, /Sesión terminada\. Pulsa Enter para reconectar\.$/);
    await waitForStatuses(page, ["closed"]);
    assert.equal(await page.locator('[role="tab"][title="ana@srv.lan:2222 · desconectado"]').count(), 1);

    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector(".pane-host").dataset.sessionId === "q2");
    const requests = (await commandArgs(page, "session_open_ssh")).map((a) => a.request);
    assert.equal(requests.length, 4);
    for (const r of requests) assert.deepEqual(r.quick, { hostname: "srv.lan", port: 2222, username: "ana" });
    assert.equal(await paneHosts(page).count(), 1);
    assert.deepEqual(await commandArgs(page, "session_write"), []);
    await page.close();
  });

  it("split, broadcast and snippets: one character reaches each of three sessions once; no fifth pane", async () => {
    const snippet = { id: "n1", name: "Uptime", command: "uptime\n\n", createdAt: 1, updatedAt: 1 };
    const page = await openPage({ setup: localSessions, data: { snippets_list: [snippet] } });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    assert.equal(await rail(page, "Escribir en todos los paneles").count(), 0);
    await rail(page, "Dividir panel").click();
    await rail(page, "Dividir panel").click();
    await waitForStatuses(page, ["connected", "connected", "connected"]);

    await rail(page, "Escribir en todos los paneles").click();
    await page.getByText("Broadcast activo: lo que escribas llega a los 3 paneles").waitFor();
    await focusPane(page, 1);
    await page.keyboard.type("z");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length >= 3);
    await page.waitForTimeout(100);
    const writes = (await commandArgs(page, "session_write")).map((w) => `${w.id}:${w.data}`).sort();
    assert.deepEqual(writes, ["s1:z", "s2:z", "s3:z"]);

    await rail(page, "Snippets").click();
    const panel = page.getByRole("complementary", { name: "Snippets" });
    await panel.getByRole("button", { name: "Ejecutar" }).click();
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 6);
    const runs = (await commandArgs(page, "session_write")).slice(3).map((w) => `${w.id}:${w.data}`).sort();
    assert.deepEqual(runs, ["s1:uptime\r", "s2:uptime\r", "s3:uptime\r"]);
    await panel.getByLabel("Filtrar snippets").fill("nada");
    assert.equal(await panel.getByRole("button", { name: "Ejecutar" }).count(), 0);

    // Closing the focused pane of three focuses the last remaining one.
    await focusPane(page, 0);
    await page.locator(".pane").nth(0).hover();
    await page.locator(".pane").nth(0).getByRole("button", { name: "Cerrar panel" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".pane-host").length === 2);
    assert.equal(await page.locator(".pane-focused").getAttribute("data-pane-id"), await page.locator(".pane").nth(1).getAttribute("data-pane-id"));
    assert.deepEqual(await commandArgs(page, "session_close"), [{ id: "s1" }]);

    for (let i = 0; i < 3; i++) await rail(page, "Dividir panel").click();
    await page.waitForTimeout(200);
    assert.equal(await paneHosts(page).count(), 4);
    assert.equal((await commandArgs(page, "session_open_local")).length, 5);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("search bar: highlights matches, marks a missing term, runs no search for an empty one, Escape clears", async () => {
    const page = await openPage({ setup: localSessions });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await emit(page, await channelOf(page, "session_open_local", 0, "onData"), "uno dos\r\ntres dos\r\n");
    await waitForText(page, 0, /tres dos/);

    await page.keyboard.press("Control+Shift+KeyF");
    const field = page.getByRole("search").getByLabel("Buscar en la terminal");
    await field.waitFor();
    await field.pressSequentially("dos");
    await page.waitForFunction(() => document.querySelectorAll(".xterm-decoration").length >= 2);
    assert.equal(await field.getAttribute("class"), null);

    await field.pressSequentially("x");
    await page.waitForFunction(() => document.querySelector(".term-search-missing") !== null);
    for (let i = 0; i < 4; i++) await field.press("Backspace");
    assert.equal(await field.inputValue(), "");

    await field.fill("tres");
    await field.press("Shift+Enter");
    assert.equal(await field.getAttribute("class"), null);
    await page.keyboard.press("Escape");
    await field.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelectorAll(".xterm-decoration").length === 0);
    // The focus went back to the terminal: typing reaches the session.
    await page.keyboard.type("q");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 1);
    await page.close();
  });

  it("in a split the search bar floats over the pane it searches, never over its neighbour", async () => {
    const page = await openPage({ setup: [localSessions, noWebgl] });
    await page.keyboard.press("Control+Shift+KeyT");
    await rail(page, "Dividir panel").click();
    await rail(page, "Dividir panel").click();
    await waitForStatuses(page, ["connected", "connected", "connected"]);
    await page.keyboard.press("Control+Shift+KeyF");
    await page.getByRole("search").waitFor();

    const inside = (pane) =>
      page.evaluate((i) => {
        const bar = document.querySelector(".term-search").getBoundingClientRect();
        const cells = [...document.querySelectorAll(".pane")].map((el) => el.getBoundingClientRect());
        const within = (r) => bar.left >= r.left && bar.right <= r.right && bar.top >= r.top && bar.bottom <= r.bottom;
        const overlaps = (r) => bar.left < r.right && bar.right > r.left && bar.top < r.bottom && bar.bottom > r.top;
        return { within: within(cells[i]), others: cells.filter((r, j) => j !== i && overlaps(r)).length };
      }, pane);
    // The new pane (the third, bottom left) is focused; then the first and the second.
    for (const pane of [2, 0, 1]) {
      if (pane !== 2) await focusPane(page, pane);
      await page.waitForFunction((i) => document.querySelectorAll(".pane")[i].classList.contains("pane-focused"), pane);
      assert.deepEqual(await inside(pane), { within: true, others: 0 }, `pane ${pane}`);
    }
    await page.close();
  });

  it("a snippet run from the Snippets screen or the palette leaves the keyboard in the shown pane", async () => {
    const snippet = { id: "n1", name: "Uptime", command: "uptime", createdAt: 1, updatedAt: 1 };
    const page = await openPage({ setup: [localSessions, noWebgl], data: { snippets_list: [snippet] } });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    const runs = [
      async () => {
        await page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: "Snippets", exact: true }).click();
        await page.getByRole("button", { name: "Ejecutar en la terminal activa" }).click();
      },
      async () => {
        await page.keyboard.press("Control+Shift+KeyK");
        await page.getByLabel("Buscar comandos").pressSequentially("Uptime");
        await page.keyboard.press("Enter");
      },
    ];
    for (const [n, run] of runs.entries()) {
      await page.keyboard.press("Control+Digit1");
      await run();
      await page.waitForFunction((count) => window.__keloMock.commands("session_write").length === count, 2 * n + 1);
      await page.waitForFunction(() => document.activeElement?.closest(".pane-host") !== null);
      // Typing goes on in the pane without a click.
      await page.keyboard.type("z");
      await page.waitForFunction((count) => window.__keloMock.commands("session_write").length === count, 2 * n + 2);
    }
    assert.deepEqual((await commandArgs(page, "session_write")).map((w) => w.data), ["uptime\r", "z", "uptime\r", "z"]);
    await page.close();
  });

  it("follows preference changes live without reconnecting", async () => {
    const page = await openPage({ harness: true, setup: localSessions });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    const [opened] = await commandArgs(page, "session_open_local");
    await page.evaluate(() => window.__harness.store.updateSettings({ fontSize: 20 }));
    // Fitted to the same pane with larger cells: far fewer columns and rows, told to the session.
    await page.waitForFunction(
      (o) => window.__keloMock.commands("session_resize").some((c) => c.args.cols < o.cols * 0.8 && c.args.rows < o.rows * 0.8),
      opened,
    );
    assert.equal((await commandArgs(page, "session_open_local")).length, 1);
    await page.close();
  });

  it("Ctrl+Shift+C copies a selection, Ctrl+Shift+V pastes; right-click paste copies then pastes", async () => {
    const page = await openPage({
      setup: localSessions,
      data: { settings_get: { rightClickPaste: true } },
      permissions: ["clipboard-read", "clipboard-write"],
    });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await emit(page, await channelOf(page, "session_open_local", 0, "onData"), "palabra\r\n");
    await waitForText(page, 0, /palabra/);
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    const writes = async () => (await commandArgs(page, "session_write")).map((w) => w.data);

    // Nothing selected: the key is the terminal's (which makes nothing of it); nothing copied.
    await page.evaluate(() => navigator.clipboard.writeText("antes"));
    await page.keyboard.press("Control+Shift+KeyC");
    await page.waitForTimeout(100);
    assert.equal(await clipboard(), "antes");

    const word = paneHosts(page).locator(".xterm-screen");
    await word.dblclick({ position: { x: 20, y: 5 } });
    await page.keyboard.press("Control+Shift+KeyC");
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === "palabra");

    await page.evaluate(() => navigator.clipboard.writeText("pegado"));
    await page.keyboard.press("Control+Shift+KeyV");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 1);
    assert.deepEqual(await writes(), ["pegado"]);

    // Right click: with a selection it copies and clears it, without one it pastes.
    await word.dblclick({ position: { x: 20, y: 5 } });
    await page.evaluate(() => navigator.clipboard.writeText(""));
    await word.click({ button: "right", position: { x: 20, y: 5 } });
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === "palabra");
    assert.equal(await page.getByRole("menu").count(), 0);
    await word.click({ button: "right", position: { x: 20, y: 5 } });
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 2);
    assert.deepEqual(await writes(), ["pegado", "palabra"]);
    assert.equal(await clipboard(), "palabra");
    await page.close();
  });

  it("draws with WebGL when there is a context and with the default renderer when there is none", async () => {
    for (const [setup, webgl] of [[[localSessions], true], [[localSessions, noWebgl], false]]) {
      const page = await openPage({ setup });
      await page.keyboard.press("Control+Shift+KeyT");
      await waitForStatuses(page, ["connected"]);
      await emit(page, await channelOf(page, "session_open_local", 0, "onData"), "hola\r\n");
      await waitForText(page, 0, /^hola$/);
      assert.equal(await page.locator(".xterm-rows").count(), webgl ? 0 : 1);
      // The DOM renderer paints on the next animation frame, after the buffer already holds the line.
      if (!webgl) await page.waitForFunction(() => /hola/.test(document.querySelector(".xterm-rows").textContent));
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  it("a pane's WebGL renderer lives only while its tab is shown", async () => {
    const page = await openPage({ setup: localSessions });
    const tabs = page.locator('[role="tab"]');
    // Per pane, whether it draws with WebGL (the default renderer's rows element is then absent).
    const webglPanes = (want) => page.waitForFunction(
      (w) => JSON.stringify([...document.querySelectorAll(".pane-host")].map((h) => h.querySelector(".xterm-rows") === null)) === w,
      JSON.stringify(want));
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected", "connected"]);
    await webglPanes([false, true]);
    await tabs.nth(1).click();
    await webglPanes([true, false]);
    await tabs.nth(0).click();  // home: no terminal is seen
    await webglPanes([false, false]);
    await tabs.nth(2).click();
    await webglPanes([false, true]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a hidden tab keeps parsing and draws everything once shown again", async () => {
    const page = await openPage({ setup: [localSessions, noWebgl] });
    const tabs = page.locator('[role="tab"]');
    const drawn = (index) => paneHosts(page).nth(index).locator(".xterm-rows").evaluate((rows) => rows.textContent);
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected", "connected"]);

    const first = await channelOf(page, "session_open_local", 0, "onData");
    for (const line of ["uno", "dos", "tres"]) await emit(page, first, `${line}\r\n`);
    await waitForText(page, 0, /^uno\ndos\ntres$/);
    assert.doesNotMatch(await drawn(0), /uno/);

    await tabs.nth(1).click();
    await page.waitForFunction(() => /uno\s*dos\s*tres/.test(document.querySelector(".pane-host .xterm-rows").textContent));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a hidden tab under scrolling output keeps its glyph widths instead of measuring every character again", async () => {
    const page = await openPage({ setup: [localSessions, noWebgl] });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected", "connected"]);

    // Every measurement writes the character into the widget's measuring element.
    await paneHosts(page).nth(0).evaluate((host) => {
      window.__measured = 0;
      new MutationObserver((changes) => (window.__measured += changes.length))
        .observe(host.querySelector(".xterm-width-cache-measure-container"), { childList: true, subtree: true, characterData: true });
    });
    const first = await channelOf(page, "session_open_local", 0, "onData");
    for (let i = 1; i <= 200; i++) await emit(page, first, `linea ${i} del flujo: abcdefghijklmnopqrstuvwxyz 0123456789\r\n`);
    await waitForText(page, 0, /linea 200 del flujo/);
    // Let the widget's per-scroll redraws run their frames.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

    // About one measurement per distinct character; a pane without layout measures zero and again on every redraw.
    const measured = await page.evaluate(() => window.__measured);
    assert.ok(measured < 200, `${measured} measurements`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("terminal flow control", () => {
  // The shell's smallest marks (those of the mock's flood).
  const { minLowMark: LOW, minHighMark: HIGH } = flow;

  it("acknowledges only what the widget has parsed, in batches no larger than the low watermark", async () => {
    const page = await openPage({ setup: [localSessions, noWebgl] });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    const data = await channelOf(page, "session_open_local", 0, "onData");

    // 2 MiB + 100 bytes in one go: the widget parses it later, so nothing is acknowledged yet.
    const acksRightAway = await page.evaluate((id) => {
      const chunk = new TextEncoder().encode("a".repeat(16382) + "\r\n");
      for (let i = 0; i < 128; i++) window.__keloMock.emit(id, chunk.slice());
      window.__keloMock.emit(id, new TextEncoder().encode("b".repeat(98) + "\r\n"));
      return window.__keloMock.acks.length;
    }, data);
    assert.equal(acksRightAway, 0);

    await waitForText(page, 0, /b{98}$/);
    const acks = await page.evaluate(() => window.__keloMock.acks);
    assert.ok(acks.every((a) => a.channel === data && a.bytes <= LOW && a.bytes === acks[0].bytes), JSON.stringify(acks.slice(0, 3)));
    // Everything parsed is acknowledged but the last part batch (100 bytes).
    assert.equal(acks.reduce((sum, a) => sum + a.bytes, 0), 2 * 1024 * 1024);
    await page.close();
  });

  it("a 50 MiB flood pauses at the high watermark, keeps typing responsive and loses nothing", async () => {
    const TOTAL = 50 * 1024 * 1024;
    const page = await openPage({ setup: [localSessions, noWebgl] });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    const data = await channelOf(page, "session_open_local", 0, "onData");

    await page.evaluate(([id, total]) => {
      window.__flood = window.__keloMock.flood(id, total).then((counters) => (window.__flooded = counters));
    }, [data, TOTAL]);
    // Mid-flood, a key press still reaches the session.
    await page.waitForFunction((id) => window.__keloMock.flowOf(id)?.pauses > 0, data, { polling: 50 });
    await page.keyboard.type("q");
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 1);
    const flowAtKey = await page.evaluate((id) => ({ ...window.__keloMock.flowOf(id) }), data);
    assert.ok(flowAtKey.sent < TOTAL, "typed while the flood was still running");

    await page.waitForFunction(() => window.__flooded !== undefined, null, { timeout: 300_000, polling: 200 });
    const lastLine = String(TOTAL / 64 - 1).padStart(8, "0") + " " + "x".repeat(53);
    await page.waitForFunction(
      (line) => document.querySelector(".pane-host").readTerminal().endsWith(line),
      lastLine,
      { timeout: 120_000, polling: 200 },
    );
    const counters = await page.evaluate(() => window.__flooded);
    assert.ok(counters.pauses > 0, "the producer had to wait for the page");
    assert.ok(counters.maxBacklog <= HIGH + 16384, `backlog ${counters.maxBacklog}`);

    // The scroll-back holds an unbroken run of numbered lines up to the last one.
    const text = await paneText(page);
    const numbers = text.split("\n").filter((l) => /^\d{8} x+$/.test(l)).map((l) => Number(l.slice(0, 8)));
    assert.ok(numbers.length > 10_000, `${numbers.length} lines kept`);
    numbers.forEach((n, i) => i > 0 && assert.equal(n, numbers[i - 1] + 1));
    assert.equal(numbers.at(-1), TOTAL / 64 - 1);
    const acked = await page.evaluate(() => window.__keloMock.acks.reduce((sum, a) => sum + a.bytes, 0));
    assert.equal(acked, TOTAL);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
