import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { hostRecord as host } from "./support/fixtures.mjs";
import { commandArgs } from "./support/terminal-helpers.mjs";

const rule = (id, label, hostId, bindPort, destHost, destPort, bindHost = "127.0.0.1") =>
  ({ id, label, hostId, bindHost, bindPort, destHost, destPort, createdAt: 1 });

const hosts = [
  host("h1", "bastion", { username: "ops", hostname: "bastion.lan" }),
  host("h2", "db", { username: "root", hostname: "db.lan", port: 2222 }),
];
const rules = [
  rule("f1", "Grafana", "h1", 3000, "grafana.internal", 3000),
  rule("f2", "Postgres", "h2", 15432, "localhost", 5432),
  rule("f3", "Redis viejo", "gone", 16379, "10.0.0.9", 6379, "0.0.0.0"),
];

/**
 * A back end that keeps rules and running forwards in the page, checking a save the way the
 * real one does (argument decoding first, then host, ports, destination; trimmed values and
 * the default label). forward_start plays `starts`, one step per call: null starts the
 * forward, an object or a text is thrown, {hold} waits for window.__release() and then starts.
 */
function forwardStore({ hosts, rules, running = [], starts = [], failures = {} }) {
  const rows = structuredClone(rules);
  const active = new Set(running);
  let created = 0;
  let started = 0;
  const failing = (cmd) => {
    const next = failures[cmd]?.shift();
    if (next !== undefined && next !== null) throw next;
  };
  const mock = window.__keloMock;
  mock.on("hosts_list", () => structuredClone(hosts));
  mock.on("forwards_list", () => structuredClone(rows));
  mock.on("forwards_active", () => [...active]);
  mock.on("forward_save", (args) => {
    const { input } = JSON.parse(JSON.stringify(args)); // as the shell sends it: NaN travels as null
    for (const key of ["bindPort", "destPort"]) {
      const v = input[key];
      if (!Number.isInteger(v)) throw `invalid args \`input\` for command \`forward_save\`: invalid type: ${v === null ? "null" : `floating point \`${v}\``}, expected u16`;
      if (v < 0 || v > 65535) throw `invalid args \`input\` for command \`forward_save\`: invalid value: integer \`${v}\`, expected u16`;
    }
    failing("forward_save");
    if (!hosts.some((h) => h.id === input.hostId)) throw { code: "invalid", message: "Elige el servidor por el que pasa el túnel" };
    if (input.bindPort === 0 || input.destPort === 0) throw { code: "invalid", message: "Los puertos deben estar entre 1 y 65535" };
    const destHost = input.destHost.trim();
    if (destHost === "") throw { code: "invalid", message: "Falta el destino" };
    const bindHost = input.bindHost.trim() || "127.0.0.1";
    const label = input.label.trim() || `${bindHost}:${input.bindPort} → ${destHost}:${input.destPort}`;
    const old = rows.find((r) => r.id === input.id);
    const saved = { id: old?.id ?? `new${++created}`, label, hostId: input.hostId, bindHost, bindPort: input.bindPort, destHost, destPort: input.destPort, createdAt: old?.createdAt ?? 2 };
    if (old) rows[rows.indexOf(old)] = saved;
    else rows.push(saved);
    rows.sort((a, b) => a.label.toLowerCase().localeCompare(b.label.toLowerCase()));
    return saved;
  });
  mock.on("forward_delete", ({ id }) => {
    failing("forward_delete");
    active.delete(id);
    const at = rows.findIndex((r) => r.id === id);
    if (at >= 0) rows.splice(at, 1);
    return null;
  });
  mock.on("forward_start", async ({ id }) => {
    const step = starts[Math.min(started++, starts.length - 1)] ?? null;
    if (step?.hold) await new Promise((go) => (window.__release = go));
    else if (step !== null) throw step;
    active.add(id);
    return null;
  });
  mock.on("forward_stop", ({ id }) => {
    active.delete(id);
    return null;
  });
}

const withStore = (config) => [`(${forwardStore})(${JSON.stringify(config)})`];

// The section's name carries the count of running forwards after it.
const openSection = (page) => page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: /^Port forwarding/ }).click();
const rows = (page) => page.locator(".fwd-row");
const row = (page, label) => rows(page).filter({ has: page.locator(".fwd-label", { hasText: label }) });
const toggleOf = (page, label) => row(page, label).getByRole("switch");
const editor = (page, title) => page.getByRole("form", { name: title });
const notice = (page) => page.getByRole("status");
const calls = (page, cmd) => page.evaluate((c) => window.__keloMock.commands(c).length, cmd);

/** One row as the user reads it: light, label, route, switch state and name. */
const rowState = (page, label) =>
  row(page, label).evaluate((el) => [
    el.querySelector(".fwd-light").getAttribute("aria-label"),
    el.querySelector(".fwd-route").textContent,
    el.querySelector("[role=switch]").getAttribute("aria-checked"),
    el.querySelector("[role=switch]").getAttribute("aria-label"),
  ]);

async function openForwarding(config, opts = {}) {
  const page = await openPage({ ...opts, setup: [...withStore(config), ...(opts.setup ?? [])] });
  await openSection(page);
  await page.getByRole("heading", { name: "Port forwarding" }).waitFor();
  return page;
}

describe("port forwarding screen", () => {
  it("without rules: the empty panel, and with no hosts nothing can be created", async () => {
    const cases = [
      { hosts: [], newEnabled: false, tail: "Primero añade un host.", create: 0 },
      { hosts, newEnabled: true, tail: null, create: 1 },
    ];
    for (const c of cases) {
      const page = await openForwarding({ hosts: c.hosts, rules: [] });
      const panel = page.locator(".empty-panel");
      await panel.getByRole("heading", { name: "Sin túneles" }).waitFor();
      assert.equal(
        await page.locator(".screen-subtitle").textContent(),
        "Túneles locales: un puerto de este equipo llega a un servicio a través de un servidor SSH.",
      );
      assert.equal(await page.getByRole("button", { name: "Nueva regla" }).isEnabled(), c.newEnabled);
      assert.equal(
        await panel.locator("p").first().textContent(),
        "Ejemplo: abre localhost:15432 y llega al Postgres de producción a través de tu bastión, sin exponerlo a internet.",
      );
      assert.equal(await panel.locator("code").textContent(), "localhost:15432");
      assert.equal(await panel.getByText("Primero añade un host.").count(), c.tail ? 1 : 0);
      assert.equal(await panel.getByRole("button", { name: "Crear regla" }).count(), c.create);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  it("a new rule starts from the defaults; saved without a name it gets the back end's label, the list reloads", async () => {
    const page = await openForwarding({ hosts, rules: [] });
    await page.getByRole("button", { name: "Crear regla" }).click();
    const form = editor(page, "Nueva regla de túnel");
    const name = form.getByLabel("Nombre");
    assert.equal(await name.evaluate((el) => el === document.activeElement), true);
    assert.equal(await name.getAttribute("placeholder"), "Postgres de producción");
    const server = form.getByLabel("Servidor SSH por el que pasa el túnel");
    assert.equal(await server.inputValue(), "h1");
    assert.deepEqual(await server.locator("option").allTextContents(), ["bastion · ops@bastion.lan", "db · root@db.lan:2222"]);

    const listen = form.getByLabel("Escuchar en (este equipo)");
    const dest = form.getByLabel("Destino (visto desde el servidor)");
    const [bindPort, destPort] = [form.getByLabel("Puerto").nth(0), form.getByLabel("Puerto").nth(1)];
    assert.deepEqual(await listen.evaluate((el) => [el.value, el.spellcheck]), ["127.0.0.1", false]);
    assert.deepEqual(await dest.evaluate((el) => [el.value, el.spellcheck]), ["localhost", false]);
    for (const [input, placeholder] of [[bindPort, "15432"], [destPort, "5432"]]) {
      assert.deepEqual(await input.evaluate((el) => [el.value, el.inputMode, el.required, el.placeholder]), ["", "numeric", true, placeholder]);
    }
    await form.getByText("Usa 127.0.0.1 para que solo este equipo pueda usar el túnel. 0.0.0.0 lo abre a tu red local.").waitFor();
    assert.equal(await form.getByRole("button", { name: "Eliminar regla" }).count(), 0);

    // Empty ports: the required check keeps the form from being sent.
    await form.getByRole("button", { name: "Guardar" }).click();
    assert.equal(await calls(page, "forward_save"), 0);

    await server.selectOption("h2");
    await bindPort.fill("15432");
    await destPort.fill("5432");
    await destPort.press("Enter");
    await form.waitFor({ state: "detached" });
    assert.deepEqual(await commandArgs(page, "forward_save"), [
      { input: { label: "", hostId: "h2", bindHost: "127.0.0.1", bindPort: 15432, destHost: "localhost", destPort: 5432 } },
    ]);
    assert.deepEqual(await rowState(page, "127.0.0.1:15432 → localhost:5432"), ["detenido", "127.0.0.1:15432localhost:5432 vía db", "false", "Iniciar túnel"]);
    assert.equal(await calls(page, "forwards_list"), 2);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("rows show state, route and host in the store's order; the local address copies as it is stored", async () => {
    const page = await openForwarding({ hosts, rules, running: ["f2"] }, { permissions: ["clipboard-read", "clipboard-write"] });
    assert.deepEqual(await page.locator(".fwd-label").allTextContents(), ["Grafana", "Postgres", "Redis viejo"]);
    const expected = {
      Grafana: ["detenido", "127.0.0.1:3000grafana.internal:3000 vía bastion", "false", "Iniciar túnel"],
      Postgres: ["activo", "127.0.0.1:15432localhost:5432 vía db", "true", "Detener túnel"],
      "Redis viejo": ["detenido", "0.0.0.0:16379" + "10.0.0.9:6379 vía host eliminado", "false", "Iniciar túnel"],
    };
    for (const [label, state] of Object.entries(expected)) assert.deepEqual(await rowState(page, label), state, label);
    const edit = row(page, "Postgres").getByRole("button", { name: "Editar Postgres" });
    assert.equal(await edit.getAttribute("title"), "Editar");

    const local = row(page, "Redis viejo").getByRole("button", { name: "0.0.0.0:16379" });
    assert.equal(await local.getAttribute("title"), "Copiar dirección local");
    await local.click();
    await notice(page).filter({ hasText: "0.0.0.0:16379 copiado." }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "0.0.0.0:16379");
    await page.close();

    const refused = await openForwarding({ hosts, rules }, {
      setup: [() => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError")))],
    });
    await row(refused, "Grafana").getByRole("button", { name: "127.0.0.1:3000" }).click();
    await refused.waitForTimeout(200);
    assert.equal(await notice(refused).count(), 0);
    assert.deepEqual(refused.errors, []);
    await refused.close();
  });

  it("switching on starts through the connection loop and says so; switching off stops; both read the state again", async () => {
    const page = await openForwarding({ hosts, rules, starts: [null] });
    await toggleOf(page, "Grafana").click();
    await notice(page).filter({ hasText: "Túnel activo: 127.0.0.1:3000 → grafana.internal:3000" }).waitFor();
    assert.equal(await notice(page).locator(".notice-dot-error").count(), 0);
    await page.waitForFunction(() => document.querySelector(".fwd-row [role=switch]")?.getAttribute("aria-checked") === "true");
    assert.equal((await rowState(page, "Grafana"))[0], "activo");
    const [call] = await commandArgs(page, "forward_start");
    assert.deepEqual([call.id, call.request, typeof call.onEvent.__channel], ["f1", { hostId: "h1" }, "number"]);
    assert.equal(await page.getByTitle("1 túnel(es) activos").count(), 1);

    await toggleOf(page, "Grafana").click();
    await page.waitForFunction(() => document.querySelector(".fwd-row [role=switch]")?.getAttribute("aria-checked") === "false");
    assert.deepEqual(await commandArgs(page, "forward_stop"), [{ id: "f1" }]);
    assert.equal(await calls(page, "forwards_active"), 3);
    assert.deepEqual(await rowState(page, "Grafana"), ["detenido", "127.0.0.1:3000grafana.internal:3000 vía bastion", "false", "Iniciar túnel"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a second click while starting is ignored; other tunnels switch meanwhile", async () => {
    const page = await openForwarding({ hosts, rules, starts: [{ hold: true }, null] });
    await toggleOf(page, "Grafana").click();
    await page.waitForFunction(() => window.__release !== undefined);
    await toggleOf(page, "Grafana").click();
    await toggleOf(page, "Postgres").click();
    await notice(page).filter({ hasText: "Túnel activo: 127.0.0.1:15432 → localhost:5432" }).waitFor();
    await page.evaluate(() => window.__release());
    await notice(page).filter({ hasText: "Túnel activo: 127.0.0.1:3000 → grafana.internal:3000" }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".fwd-light-on").length === 2);
    assert.deepEqual((await commandArgs(page, "forward_start")).map((c) => c.id), ["f1", "f2"]);
    // Clicks after the start ended count again.
    await toggleOf(page, "Grafana").click();
    await page.waitForFunction(() => window.__keloMock.commands("forward_stop").length === 1);
    await page.close();
  });

  it("a host that needs a password asks; cancelling leaves the row stopped and silent, a typed one starts it", async () => {
    const needs = { code: "needs_password", message: "Falta la contraseña" };
    const page = await openForwarding({ hosts, rules, starts: [needs, needs, null] });
    const prompt = page.getByRole("dialog", { name: "Contraseña para root@db.lan:2222" });

    await toggleOf(page, "Postgres").click();
    await prompt.getByRole("button", { name: "Cancelar" }).click();
    await page.waitForFunction(() => window.__keloMock.commands("forwards_active").length === 2);
    assert.equal((await rowState(page, "Postgres"))[2], "false");
    assert.equal(await notice(page).count(), 0);

    await toggleOf(page, "Postgres").click();
    await prompt.getByLabel("Contraseña").fill("s3cret");
    await prompt.getByRole("button", { name: "Continuar" }).click();
    await notice(page).filter({ hasText: "Túnel activo: 127.0.0.1:15432 → localhost:5432" }).waitFor();
    assert.deepEqual((await commandArgs(page, "forward_start")).map((c) => c.request), [
      { hostId: "h2" }, { hostId: "h2" }, { hostId: "h2", password: "s3cret", remember: false },
    ]);
    await page.close();
  });

  it("a refused start is an error notice as it came; the row stays stopped", async () => {
    const failures = [
      { code: "network", message: "no se pudo conectar: no se pudo escuchar en 127.0.0.1:3000: Address already in use (os error 98)" },
      { code: "not_found", message: "La regla ya no existe" },
      { code: "auth_failed", message: "El servidor rechazó la autenticación" }, // a saved password: reported, not asked
      "invalid args `request` for command `forward_start`: missing field `hostId`",
    ];
    const page = await openForwarding({ hosts, rules, starts: failures });
    for (const [n, failure] of failures.entries()) {
      await toggleOf(page, "Grafana").click();
      const message = typeof failure === "string" ? failure : failure.message;
      await notice(page).filter({ hasText: message }).waitFor();
      await page.waitForFunction((k) => window.__keloMock.commands("forwards_active").length === k, n + 2);
      assert.equal(await notice(page).locator(".notice-dot-error").count(), 1, message);
      assert.equal((await rowState(page, "Grafana"))[0], "detenido");
    }
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.close();
  });

  it("a tunnel that ends by itself turns its row stopped, with the reason", async () => {
    const page = await openForwarding({ hosts, rules, running: ["f1", "f2"] });
    await page.evaluate(() => window.__keloMock.fire("forward-stopped", { id: "f2", reason: "se perdió la conexión SSH" }));
    await notice(page).filter({ hasText: "Túnel detenido: se perdió la conexión SSH" }).waitFor();
    assert.deepEqual([(await rowState(page, "Grafana"))[0], (await rowState(page, "Postgres"))[0]], ["activo", "detenido"]);
    await page.close();
  });

  it("editing sends the id and the typed values; refusals stay in the editor with the input kept", async () => {
    const page = await openForwarding({ hosts, rules, failures: { forward_save: [{ code: "other", message: "database is locked" }] } });
    await row(page, "Postgres").getByRole("button", { name: "Editar Postgres" }).click();
    const form = editor(page, "Editar Postgres");
    const field = (label, n = 0) => form.getByLabel(label, { exact: true }).nth(n);
    assert.deepEqual(
      await Promise.all([field("Nombre"), field("Servidor SSH por el que pasa el túnel"), field("Escuchar en (este equipo)"), field("Puerto"), field("Destino (visto desde el servidor)"), field("Puerto", 1)].map((f) => f.inputValue())),
      ["Postgres", "h2", "127.0.0.1", "15432", "localhost", "5432"],
    );

    const cases = [
      // [listen port, destination, destination port, message shown]
      ["15433", "localhost", "5432", "database is locked"],
      ["abc", "localhost", "5432", "invalid args `input` for command `forward_save`: invalid type: null, expected u16"],
      ["15433", "localhost", "70000", "invalid args `input` for command `forward_save`: invalid value: integer `70000`, expected u16"],
      ["15433", "localhost", "54.5", "invalid args `input` for command `forward_save`: invalid type: floating point `54.5`, expected u16"],
      ["0", "localhost", "5432", "Los puertos deben estar entre 1 y 65535"],
      ["15433", "   ", "5432", "Falta el destino"],
    ];
    for (const [bindPort, dest, destPort, message] of cases) {
      await field("Puerto").fill(bindPort);
      await field("Destino (visto desde el servidor)").fill(dest);
      await field("Puerto", 1).fill(destPort);
      await form.getByRole("button", { name: "Guardar" }).click();
      await form.getByRole("alert").filter({ hasText: message }).waitFor();
      assert.equal(await form.getByRole("alert").textContent(), message);
      assert.deepEqual([await field("Puerto").inputValue(), await field("Puerto", 1).inputValue()], [bindPort, destPort]);
    }
    const sent = (await commandArgs(page, "forward_save")).map((c) => [c.input.bindPort, c.input.destPort]);
    assert.deepEqual(sent, [[15433, 5432], [null, 5432], [15433, 70000], [15433, 54.5], [0, 5432], [15433, 5432]]);

    await field("Nombre").fill("Postgres réplica");
    await field("Servidor SSH por el que pasa el túnel").selectOption("h1");
    await field("Destino (visto desde el servidor)").fill(" db-replica ");
    await field("Nombre").press("Enter");
    await form.waitFor({ state: "detached" });
    assert.deepEqual((await commandArgs(page, "forward_save")).at(-1), {
      input: { id: "f2", label: "Postgres réplica", hostId: "h1", bindHost: "127.0.0.1", bindPort: 15433, destHost: " db-replica ", destPort: 5432 },
    });
    assert.deepEqual(await rowState(page, "Postgres réplica"), ["detenido", "127.0.0.1:15433db-replica:5432 vía bastion", "false", "Iniciar túnel"]);
    // Only the successful save read the lists again.
    assert.equal(await calls(page, "forwards_list"), 2);
    await page.close();
  });

  it("a rule whose host is gone cannot be saved until a server is chosen", async () => {
    const page = await openForwarding({ hosts, rules });
    await row(page, "Redis viejo").getByRole("button", { name: "Editar Redis viejo" }).click();
    const form = editor(page, "Editar Redis viejo");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.getByRole("alert").filter({ hasText: "Elige el servidor por el que pasa el túnel" }).waitFor();
    await form.getByLabel("Servidor SSH por el que pasa el túnel").selectOption("h2");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });
    assert.deepEqual((await rowState(page, "Redis viejo")).slice(0, 2), ["detenido", "0.0.0.0:16379" + "10.0.0.9:6379 vía db"]);
    await page.close();
  });

  it("delete asks first; a refused delete keeps the editor open and says why", async () => {
    const page = await openForwarding({ hosts, rules, running: ["f1"], failures: { forward_delete: [{ code: "other", message: "disk I/O error" }] } });
    await row(page, "Grafana").getByRole("button", { name: "Editar Grafana" }).click();
    const form = editor(page, "Editar Grafana");
    const dialog = page.getByRole("dialog", { name: "Eliminar «Grafana»" });

    for (const answer of ["Cancelar", "Eliminar"]) {
      await form.getByRole("button", { name: "Eliminar regla" }).click();
      assert.match(await dialog.textContent(), /Si el túnel está activo, se detendrá\./);
      assert.equal(await dialog.getByRole("button", { name: "Eliminar" }).getAttribute("class"), "btn btn-danger");
      await dialog.getByRole("button", { name: answer }).click();
      await dialog.waitFor({ state: "detached" });
    }
    await form.getByRole("alert").filter({ hasText: "disk I/O error" }).waitFor();
    assert.equal(await calls(page, "forwards_list"), 1);

    await form.getByRole("button", { name: "Eliminar regla" }).click();
    await dialog.getByRole("button", { name: "Eliminar" }).click();
    await form.waitFor({ state: "detached" });
    assert.deepEqual(await commandArgs(page, "forward_delete"), [{ id: "f1" }, { id: "f1" }]);
    assert.deepEqual(await page.locator(".fwd-label").allTextContents(), ["Postgres", "Redis viejo"]);
    assert.equal(await page.getByTitle(/túnel\(es\) activos/).count(), 0);
    await page.close();
  });

  it("screenshots: the list, the editor and the empty screen (dark)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    const many = [
      ...rules,
      rule("f4", "Kibana del clúster de observabilidad de producción (eu-west-1)", "h1", 5601, "kibana.observability.eu-west-1.internal.example.com", 5601),
    ];
    const page = await openForwarding({ hosts, rules: many, running: ["f1", "f2"] });
    await page.evaluate(() => document.fonts.ready);
    await row(page, "Postgres").hover();
    await page.screenshot({ path: path.join(outputDir, "forwarding-dark.png") });
    await row(page, "Grafana").getByRole("button", { name: "Editar Grafana" }).click();
    const form = editor(page, "Editar Grafana");
    await form.getByLabel("Puerto").nth(0).fill("0");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.getByRole("alert").waitFor();
    await page.screenshot({ path: path.join(outputDir, "forward-editor-dark.png") });
    assert.deepEqual(page.errors, []);
    await page.close();

    const empty = await openForwarding({ hosts: [], rules: [] });
    await empty.getByRole("heading", { name: "Sin túneles" }).waitFor();
    await empty.screenshot({ path: path.join(outputDir, "forwarding-empty-dark.png") });
    await empty.close();
  });
});
