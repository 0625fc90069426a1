import { describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import { openPage, outputDir } from "./support/browser.mjs";
import { commandArgs, localSessions } from "./support/terminal-helpers.mjs";

const known = (host, port, keyType, fingerprint, addedAt) => ({
  host, port, keyType, fingerprint, publicKey: `${keyType} AAAA`, addedAt,
});

// In the back end's order: by host, then port.
const entries = [
  known("10.0.0.5", 22, "ssh-ed25519", "SHA256:q3Zc9Xv0Lm4hRt8yWp2KdN6bFs1aJe7uGo5iTxYzQ0A", Date.UTC(2025, 2, 14, 12)),
  known("db.lan", 2222, "ecdsa-sha2-nistp256", "SHA256:Hk2mPq7vR9tXw3yZb5nC8dF1gJ4lS6aE0uI2oKxVbMn", Date.UTC(2024, 10, 2, 12)),
  known("web.lan", 22, "rsa-sha2-512", "SHA256:ZZed25519only9tXw3yZb5nC8dF1gJ4lS6aE0uI2oKx", 0),
];

/**
 * A back end holding the known hosts in the page; delete removes the entry. `failures`
 * lists answers to throw instead, one per call of that command (null: behave normally).
 */
const knownStore = (config) => `(${(cfg) => {
  const rows = cfg.rows;
  const failures = cfg.failures ?? {};
  const failing = (cmd) => {
    const next = failures[cmd]?.shift();
    if (next !== undefined && next !== null) throw next;
  };
  window.__keloMock.on("known_hosts_list", () => {
    failing("known_hosts_list");
    return structuredClone(rows);
  });
  window.__keloMock.on("known_host_delete", ({ host, port }) => {
    failing("known_host_delete");
    const at = rows.findIndex((r) => r.host === host && r.port === port);
    if (at >= 0) rows.splice(at, 1);
    return null;
  });
}})(${JSON.stringify(config)})`;

const sections = (page) => page.getByRole("navigation", { name: "Secciones" });
const goTo = (page, name) => sections(page).getByRole("button", { name, exact: true }).click();
const table = (page) => page.getByRole("table");
const rowTexts = (page) => table(page).locator("tbody tr").evaluateAll((rows) => rows.map((r) => [...r.cells].slice(0, 4).map((c) => c.textContent)));
const servers = async (page) => (await rowTexts(page)).map((r) => r[0]);
const search = (page) => page.getByLabel("Buscar known hosts");
const lists = (page) => page.evaluate(() => window.__keloMock.commands("known_hosts_list").length);

async function openKnown(config, opts = {}) {
  const page = await openPage({ ...opts, setup: [knownStore(config), ...[].concat(opts.setup ?? [])] });
  await goTo(page, "Known hosts");
  return page;
}

describe("known hosts screen", () => {
  it("shows the server as host or host:port, the type, the fingerprint and the Spanish date; searches host and fingerprint only", async () => {
    const page = await openKnown({ rows: entries });
    await page.getByRole("heading", { name: "Known hosts" }).waitFor();
    assert.equal(
      await page.locator(".screen-subtitle").textContent(),
      "Huellas de servidor que aceptaste. Si una cambia, Kelo te avisará antes de conectar.",
    );
    assert.equal(await search(page).getAttribute("placeholder"), "Buscar");
    await table(page).locator("tbody tr").first().waitFor();
    assert.deepEqual(await table(page).getByRole("columnheader").evaluateAll((hs) => hs.map((h) => h.textContent || h.ariaLabel)), [
      "Servidor", "Tipo", "Huella", "Aceptada", "Acciones",
    ]);
    assert.deepEqual(await rowTexts(page), [
      ["10.0.0.5", "ssh-ed25519", entries[0].fingerprint, "14 mar 2025"],
      ["db.lan:2222", "ecdsa-sha2-nistp256", entries[1].fingerprint, "2 nov 2024"],
      ["web.lan", "rsa-sha2-512", entries[2].fingerprint, "—"],
    ]);
    const fingerprint = table(page).locator("tbody tr").first().locator("td").nth(2);
    assert.deepEqual(
      await fingerprint.evaluate((el) => [getComputedStyle(el).userSelect, getComputedStyle(el).wordBreak, getComputedStyle(el).fontFamily.startsWith('"JetBrains Mono"')]),
      ["text", "break-all", true],
    );
    const forget = page.getByRole("button", { name: "Olvidar db.lan" });
    assert.equal(await forget.getAttribute("title"), "Olvidar");

    const cases = [
      ["DB.LAN", ["db.lan:2222"]],
      ["hk2mpq7", ["db.lan:2222"]], // part of a fingerprint, any case
      ["ed25519", ["web.lan"]], // in web.lan's fingerprint; 10.0.0.5's key type is not searched
      ["nistp256", []],
      ["2222", []], // the port is not part of the host
      ["  10.0.0 ", ["10.0.0.5"]],
      ["   ", ["10.0.0.5", "db.lan:2222", "web.lan"]],
    ];
    for (const [query, expected] of cases) {
      await search(page).fill(query);
      assert.deepEqual(await servers(page), expected, JSON.stringify(query));
    }
    // Entries exist, none match: the table stays, without rows.
    await search(page).fill("nada");
    assert.equal(await table(page).isVisible(), true);
    assert.equal(await page.getByText("Aún no hay servidores verificados").count(), 0);
    await page.close();
  });

  it("forgetting asks with the server's text, deletes by host and port and loads the list again", async () => {
    const page = await openKnown({ rows: entries, failures: { known_host_delete: [{ code: "other", message: "base de datos bloqueada" }] } });
    await table(page).locator("tbody tr").first().waitFor();
    const ask = async (host, server, answer) => {
      await page.getByRole("button", { name: `Olvidar ${host}` }).click();
      const dialog = page.getByRole("dialog", { name: `Olvidar ${server}` });
      assert.match(await dialog.textContent(), /La próxima vez que te conectes, Kelo te pedirá confirmar la huella del servidor otra vez\./);
      assert.equal(await dialog.getByRole("button", { name: "Olvidar" }).getAttribute("class"), "btn btn-danger");
      await dialog.getByRole("button", { name: answer }).click();
      await dialog.waitFor({ state: "detached" });
    };

    await ask("db.lan", "db.lan:2222", "Cancelar");
    await ask("db.lan", "db.lan:2222", "Olvidar"); // refused by the back end
    await page.getByRole("status").filter({ hasText: "base de datos bloqueada" }).waitFor();
    assert.deepEqual(await servers(page), ["10.0.0.5", "db.lan:2222", "web.lan"]);
    assert.equal(await lists(page), 1);

    await ask("db.lan", "db.lan:2222", "Olvidar");
    await page.waitForFunction(() => document.querySelectorAll("tbody tr").length === 2);
    await ask("web.lan", "web.lan", "Olvidar");
    await page.waitForFunction(() => document.querySelectorAll("tbody tr").length === 1);
    assert.deepEqual(await servers(page), ["10.0.0.5"]);
    assert.deepEqual(await commandArgs(page, "known_host_delete"), [
      { host: "db.lan", port: 2222 }, { host: "db.lan", port: 2222 }, { host: "web.lan", port: 22 },
    ]);
    assert.equal(await lists(page), 3);
    // The store's lists are read again after each change too (once at start, twice since).
    assert.equal(await page.evaluate(() => window.__keloMock.commands("hosts_list").length), 3);

    await ask("10.0.0.5", "10.0.0.5", "Olvidar");
    await page.getByRole("heading", { name: "Aún no hay servidores verificados" }).waitFor();
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("loads once per visit: a failure shows a notice and an empty table, and the next visit loads again", async () => {
    const page = await openKnown(
      { rows: [], failures: { known_hosts_list: [{ code: "other", message: "no se pudo abrir kelo.db" }] } },
      { setup: localSessions },
    );
    await page.getByRole("status").filter({ hasText: "no se pudo abrir kelo.db" }).waitFor();
    assert.equal(await table(page).locator("tbody tr").count(), 0);
    assert.equal(await page.getByText("Aún no hay servidores verificados").count(), 0);

    // A session tab and back: the same screen, nothing read again.
    await page.keyboard.press("Control+Shift+KeyT");
    await page.getByRole("tab", { name: /Terminal local/ }).waitFor();
    await page.getByRole("tab", { name: "Inicio" }).click();
    await search(page).waitFor();
    assert.equal(await lists(page), 1);

    await goTo(page, "Snippets");
    await goTo(page, "Known hosts");
    const empty = page.locator(".empty-panel");
    await empty.getByRole("heading", { name: "Aún no hay servidores verificados" }).waitFor();
    assert.equal(await empty.locator("p").textContent(), "Cuando aceptes la huella de un servidor al conectarte por primera vez, aparecerá aquí.");
    assert.equal(await lists(page), 2);
    await page.close();
  });

  it("follows a server key replaced from a session tab: back on the screen, the new fingerprint shows", async () => {
    const replacing = () => {
      window.__keloMock.on("session_open_ssh", async ({ onEvent }) => {
        const answered = new Promise((go) => window.__keloMock.on("hostkey_respond", ({ accept }) => (go(accept), null)));
        window.__keloMock.emit(onEvent.__channel, {
          type: "hostKey", requestId: "r1", host: "db.lan", port: 2222, keyType: "ssh-ed25519",
          fingerprint: "SHA256:nueva", previousFingerprint: "SHA256:vieja",
        });
        if (!(await answered)) throw { code: "host_key_rejected", message: "rechazada" };
        window.__replaceKey();
        return { sessionId: "q1", os: null };
      });
    };
    const page = await openKnown({ rows: [known("db.lan", 2222, "ssh-ed25519", "SHA256:vieja", 1)] }, { setup: replacing });
    await page.evaluate(() => {
      window.__replaceKey = () => window.__keloMock.on("known_hosts_list", () => [
        { host: "db.lan", port: 2222, keyType: "ssh-ed25519", fingerprint: "SHA256:nueva", publicKey: "k", addedAt: 2 },
      ]);
    });
    await table(page).getByText("SHA256:vieja").waitFor();

    await page.keyboard.press("Control+Shift+KeyK");
    await page.getByLabel("Buscar comandos").pressSequentially("root@db.lan:2222");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Reemplazar y conectar" }).click();
    await page.waitForFunction(() => document.querySelector(".pane-host")?.dataset.status === "connected");

    await page.getByRole("tab", { name: "Inicio" }).click();
    await table(page).getByText("SHA256:nueva").waitFor();
    assert.deepEqual(await servers(page), ["db.lan:2222"]);
    await page.close();
  });

  it("shows the table without rows while the list is on its way", async () => {
    const page = await openPage({
      setup: () => {
        window.__keloMock.on("known_hosts_list", () => new Promise((resolve) => (window.__answerKnown = resolve)));
      },
    });
    await goTo(page, "Known hosts");
    await page.waitForFunction(() => window.__answerKnown !== undefined);
    assert.equal(await table(page).isVisible(), true);
    assert.equal(await page.getByText("Aún no hay servidores verificados").count(), 0);
    await page.evaluate((rows) => window.__answerKnown(rows), entries.slice(0, 1));
    await table(page).locator("tbody tr").first().waitFor();
    assert.deepEqual(await servers(page), ["10.0.0.5"]);
    await page.close();
  });

  it("screenshot (dark)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    const many = [
      ...entries,
      known("fe80::1ff:fe23:4567:890a", 2200, "ssh-ed25519", "SHA256:Pq9cF2mVx7LzT4nKs8WbY1rHd3uJ6gEo0aQiN5tZvXc", Date.UTC(2025, 0, 9, 12)),
      known("git.empresa.example.com", 22, "ssh-ed25519", "SHA256:uNneSmhA1mHYwA2JrQ9dkKq4CsVvX7b8gF3yT0pL2eI", Date.UTC(2025, 5, 30, 12)),
    ];
    const page = await openKnown({ rows: many });
    await table(page).locator("tbody tr").first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await table(page).locator("tbody tr").nth(1).hover();
    await page.screenshot({ path: path.join(outputDir, "known-hosts-dark.png") });
    await page.close();

    const empty = await openKnown({ rows: [] });
    await empty.getByRole("heading", { name: "Aún no hay servidores verificados" }).waitFor();
    await empty.screenshot({ path: path.join(outputDir, "known-hosts-empty-dark.png") });
    assert.deepEqual(empty.errors, []);
    await empty.close();
  });
});
