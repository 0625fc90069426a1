import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { hostRecord as host, keyRecord } from "./support/fixtures.mjs";
import { commandArgs, localSessions, waitForStatuses } from "./support/terminal-helpers.mjs";

const MARCH_14 = Date.UTC(2025, 2, 14, 12);
const key = (id, label, kind, extra = {}) => ({ ...keyRecord(id, label, kind), createdAt: MARCH_14, ...extra });
const keyAuth = (keyId) => ({ auth: { kind: "key", path: null, keyId } });

const keys = [
  key("k1", "deploy", "ssh-ed25519", { fingerprint: "SHA256:deployFingerprint0123456789abcdefghijklmnopq" }),
  key("k2", "legacy", "ssh-rsa", { hasPassphrase: true }),
  key("k3", "nist", "ecdsa-sha2-nistp256", { createdAt: 0 }),
];
const hosts = [
  host("h1", "web", keyAuth("k1")),
  host("h2", "db", keyAuth("k1")),
  host("h3", "old", keyAuth("k2")),
  // Neither a key file nor another sign-in way counts as a use of a listed key.
  host("h4", "file", { auth: { kind: "key", path: "~/.ssh/k3", keyId: null } }),
  host("h5", "pw"),
];

/**
 * A back end that keeps keys and hosts in the page, answering the key commands the way
 * the real one does: generate and import add a key (an "ENCRYPTED" text needs a
 * passphrase), rename trims, delete refuses a key that hosts use. `failures` lists answers
 * to throw instead, one per call of that command, in order (null: behave normally);
 * `hold` names commands whose answers wait until window.__release(cmd) is called.
 */
function keyStore({ keys, hosts, failures = {}, hold = [] }) {
  const rows = structuredClone(keys);
  let created = 0;
  const held = {};
  window.__release = (cmd) => held[cmd]?.();
  const step = async (cmd) => {
    if (hold.includes(cmd)) await new Promise((go) => (held[cmd] = go));
    const next = failures[cmd]?.shift();
    if (next !== undefined && next !== null) throw next;
  };
  const sorted = () => rows.sort((a, b) => a.label.toLowerCase().localeCompare(b.label.toLowerCase()));
  const add = (label, kind, hasPassphrase) => {
    const id = `new${++created}`;
    const made = {
      id, label: label.trim() || kind, kind, publicKey: `${kind} AAAAnew${created} ${label}`,
      fingerprint: `SHA256:new${created}`, hasPassphrase, createdAt: Date.UTC(2025, 5, 1),
    };
    rows.push(made);
    sorted();
    return made;
  };
  const mock = window.__keloMock;
  mock.on("hosts_list", () => structuredClone(hosts));
  mock.on("keys_list", () => structuredClone(rows));
  mock.on("key_generate", async ({ label }) => {
    await step("key_generate");
    return add(label, "ssh-ed25519", false);
  });
  mock.on("key_import", async ({ label, privateKey, path, passphrase }) => {
    await step("key_import");
    const text = privateKey?.trim() ? privateKey : path;
    if (!text) throw { code: "invalid", message: "Pega la llave privada o elige un archivo" };
    if (text.includes("ENCRYPTED") && !passphrase) throw { code: "needs_passphrase", message: "la llave privada necesita passphrase" };
    return add(label, "ssh-rsa", text.includes("ENCRYPTED"));
  });
  mock.on("key_rename", async ({ id, label }) => {
    await step("key_rename");
    const row = rows.find((r) => r.id === id);
    row.label = label.trim();
    sorted();
    return row;
  });
  mock.on("key_delete", async ({ id }) => {
    await step("key_delete");
    const users = hosts.filter((h) => h.auth.kind === "key" && h.auth.keyId === id).map((h) => h.label);
    if (users.length > 0) throw { code: "in_use", message: `La usan estos hosts: ${users.join(", ")}. Cámbiales la llave antes de borrarla.` };
    rows.splice(rows.findIndex((r) => r.id === id), 1);
    return null;
  });
}

// openPage passes init scripts no argument; this one carries its configuration with it.
const withStore = (config) => [`(${keyStore})(${JSON.stringify(config)})`];

const sections = (page) => page.getByRole("navigation", { name: "Secciones" });
const goTo = (page, name) => sections(page).getByRole("button", { name, exact: true }).click();
const card = (page, label) => page.locator(".key-card").filter({ has: page.locator(".key-label", { hasText: new RegExp(`^${label}$`) }) });
const cardLabels = (page) => page.locator(".key-label").allTextContents();
const drawer = (page, name) => page.getByRole("form", { name });
const dialog = (page, name) => page.getByRole("dialog", { name });
const notice = (page) => page.getByRole("status");
/** Waits for the notice with this text; answers whether it carries the error tone. */
async function noticeIsError(page, text) {
  const shown = notice(page).filter({ hasText: text });
  await shown.waitFor();
  assert.equal(await shown.locator("span").last().textContent(), text);
  return shown.locator(".notice-dot-error").count().then((n) => n === 1);
}
const count = (page, cmd) => page.evaluate((c) => window.__keloMock.commands(c).length, cmd);
const field = (form, name) => form.getByLabel(name, { exact: true });

async function openKeychain(opts = {}) {
  const page = await openPage(opts);
  await goTo(page, "Keychain");
  await page.getByRole("heading", { name: "Keychain" }).waitFor();
  return page;
}

async function menuOf(page, label) {
  await card(page, label).click({ button: "right" });
  return page.getByRole("menu");
}

describe("keychain screen", () => {
  it("cards show the short type, the passphrase mark, the hosts that use the key and its date", async () => {
    const page = await openKeychain({ setup: withStore({ keys, hosts }) });
    assert.equal(
      await page.locator(".screen-subtitle").textContent(),
      "Llaves SSH reutilizables entre hosts. La parte privada se guarda en el llavero del sistema.",
    );
    assert.deepEqual(await page.locator(".screen-actions button").allInnerTexts(), ["Importar llave", "Generar llave"]);
    assert.deepEqual(await cardLabels(page), ["deploy", "legacy", "nist"]);

    const expected = [
      ["deploy", ["ed25519"], "2 hosts · 14 mar 2025"],
      ["legacy", ["rsa", "con passphrase"], "1 host · 14 mar 2025"],
      ["nist", ["nistp256"], "sin usar · —"],
    ];
    for (const [label, badges, usage] of expected) {
      const c = card(page, label);
      assert.deepEqual(await c.locator(".badge").allTextContents(), badges, label);
      assert.equal(await c.locator(".key-meta > span:not(.badge)").textContent(), usage, label);
      assert.equal(await c.locator(".key-fingerprint").textContent(), keys.find((k) => k.label === label).fingerprint);
    }
    // A long fingerprint is cut, not wrapped.
    const fp = card(page, "deploy").locator(".key-fingerprint");
    assert.deepEqual(await fp.evaluate((el) => [el.scrollWidth > el.clientWidth, getComputedStyle(el).textOverflow]), [true, "ellipsis"]);

    const buttons = card(page, "deploy").locator(".key-actions button");
    assert.deepEqual(
      await buttons.evaluateAll((bs) => bs.map((b) => [b.getAttribute("aria-label"), b.title, b.disabled])),
      [["Copiar llave pública", "Copiar llave pública", false], ["Instalar en un servidor", "Instalar en un servidor", false]],
    );
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("the empty list offers both drawers; without hosts every way to install is disabled", async () => {
    const page = await openKeychain({ setup: withStore({ keys: [], hosts: [] }) });
    const panel = page.locator(".empty-panel");
    await panel.getByRole("heading", { name: "Sin llaves todavía" }).waitFor();
    assert.equal(
      await panel.locator("p").textContent(),
      "Genera una llave Ed25519 en un clic e instálala en tus servidores sin salir de Kelo, o importa una que ya uses.",
    );
    assert.deepEqual(
      await panel.locator("button").evaluateAll((bs) => bs.map((b) => `${b.textContent} ${b.className}`)),
      ["Generar llave btn btn-primary", "Importar llave btn btn-secondary"],
    );
    // Each button opens the drawer of its own name.
    for (const name of ["Generar llave", "Importar llave"]) {
      await panel.getByRole("button", { name }).click();
      await drawer(page, name).getByRole("button", { name: "Cancelar" }).click();
      await drawer(page, name).waitFor({ state: "detached" });
    }

    // A key arrives, still no host.
    await page.getByRole("button", { name: "Generar llave" }).first().click();
    await drawer(page, "Generar llave").getByRole("button", { name: "Generar Ed25519" }).click();
    const details = drawer(page, "Mi llave");
    assert.equal(await details.getByRole("button", { name: "Instalar en un servidor…" }).isDisabled(), true);
    await details.getByRole("button", { name: "Cerrar" }).click();
    assert.equal(await card(page, "Mi llave").getByRole("button", { name: "Instalar en un servidor" }).isDisabled(), true);
    const menu = await menuOf(page, "Mi llave");
    assert.equal(await menu.getByRole("menuitem", { name: "Instalar en un servidor…" }).isDisabled(), true);
    await page.close();
  });

  it("the menu copies, renames and deletes; refusals come back as error notices and change nothing", async () => {
    const failures = {
      key_rename: [{ code: "invalid", message: "El nombre no puede quedar vacío" }],
      key_delete: [null, "database is locked"],
    };
    const page = await openKeychain({
      setup: withStore({ keys, hosts, failures }),
      permissions: ["clipboard-read", "clipboard-write"],
    });
    let menu = await menuOf(page, "legacy");
    assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), [
      "Copiar llave pública", "Instalar en un servidor…", "Renombrar", "Eliminar",
    ]);
    assert.equal(await menu.locator(".context-danger").innerText(), "Eliminar");
    await menu.getByRole("menuitem", { name: "Copiar llave pública" }).click();
    assert.equal(await noticeIsError(page, "Llave pública de «legacy» copiada."), false);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), keys[1].publicKey);

    // Rename: cancelled, refused, then done with the answer trimmed by the dialog.
    const rename = dialog(page, "Renombrar llave");
    const renameTo = async (answer) => {
      await (await menuOf(page, "nist")).getByRole("menuitem", { name: "Renombrar" }).click();
      assert.equal(await rename.getByLabel("Nombre").inputValue(), "nist");
      if (answer === null) return rename.getByRole("button", { name: "Cancelar" }).click();
      await rename.getByLabel("Nombre").fill(answer);
      await rename.getByRole("button", { name: "Guardar" }).click();
    };
    await renameTo(null);
    await renameTo("x");
    assert.equal(await noticeIsError(page, "El nombre no puede quedar vacío"), true);
    await renameTo("  abc  ");
    await page.waitForFunction(() => document.querySelector(".key-label")?.textContent === "abc");
    assert.deepEqual(await commandArgs(page, "key_rename"), [{ id: "k3", label: "x" }, { id: "k3", label: "abc" }]);
    assert.deepEqual(await cardLabels(page), ["abc", "deploy", "legacy"]);

    // Delete: cancelled, refused by hosts that use it, refused by the store.
    const remove = dialog(page, "Eliminar «deploy»");
    for (const [answer, message] of [
      ["Cancelar", null],
      ["Eliminar", "La usan estos hosts: web, db. Cámbiales la llave antes de borrarla."],
    ]) {
      menu = await menuOf(page, "deploy");
      await menu.getByRole("menuitem", { name: "Eliminar" }).click();
      assert.equal(
        await remove.locator("p").textContent(),
        "La llave privada se borrará del llavero del sistema. Si no tienes copia, no podrás recuperarla.",
      );
      assert.equal(await remove.getByRole("button", { name: "Eliminar" }).getAttribute("class"), "btn btn-danger");
      await remove.getByRole("button", { name: answer }).click();
      await remove.waitFor({ state: "detached" });
      if (message) assert.equal(await noticeIsError(page, message), true);
    }
    assert.deepEqual(await commandArgs(page, "key_delete"), [{ id: "k1" }]);
    assert.deepEqual(await cardLabels(page), ["abc", "deploy", "legacy"]);
    // Read at start and after the one rename that went through.
    assert.equal(await count(page, "keys_list"), 2);

    await (await menuOf(page, "abc")).getByRole("menuitem", { name: "Eliminar" }).click();
    await dialog(page, "Eliminar «abc»").getByRole("button", { name: "Eliminar" }).click();
    assert.equal(await noticeIsError(page, "database is locked"), true);
    assert.deepEqual(await cardLabels(page), ["abc", "deploy", "legacy"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("the details drawer shows one key, copies it, opens the installation above itself and deletes it", async () => {
    const page = await openKeychain({
      setup: withStore({ keys, hosts: hosts.filter((h) => h.auth.keyId !== "k3"), failures: { key_delete: ["disco lleno"] } }),
      permissions: ["clipboard-read", "clipboard-write"],
    });
    await card(page, "nist").locator(".key-main").click();
    const details = drawer(page, "nist");
    assert.deepEqual(
      await details.locator("dl").evaluate((dl) => [...dl.children].map((el) => `${el.tagName} ${el.textContent}`)),
      ["DT Tipo", "DD ecdsa-sha2-nistp256", "DT Huella", "DD SHA256:k3", "DT Creada", "DD —"],
    );
    assert.equal(await details.locator("dd.mono").textContent(), "SHA256:k3");
    const publicKey = field(details, "Llave pública (para authorized_keys)");
    assert.deepEqual(
      await publicKey.evaluate((el) => [el.value, el.readOnly, el.rows, el.classList.contains("mono")]),
      [keys[2].publicKey, true, 5, true],
    );
    await publicKey.click();
    assert.deepEqual(await publicKey.evaluate((el) => [el.selectionStart, el.selectionEnd]), [0, keys[2].publicKey.length]);
    assert.equal(
      await details.locator(".hint").textContent(),
      " La llave privada nunca sale del llavero del sistema ni se muestra en pantalla.",
    );
    // Three text buttons; the delete one is a ghost button in the danger text colour.
    assert.deepEqual(
      await details.locator("footer button").evaluateAll((bs) => bs.map((b) => [b.textContent, b.className])),
      [
        ["Eliminar llave", "btn btn-ghost btn-ghost-danger key-delete"],
        ["Instalar en un servidor…", "btn btn-secondary"],
        ["Copiar llave pública", "btn btn-primary"],
      ],
    );
    const colours = await details.locator("footer .key-delete").evaluate((b) => {
      const probe = document.createElement("span");
      probe.style.color = "var(--danger-text)";
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return [getComputedStyle(b).color, danger, getComputedStyle(b).backgroundColor];
    });
    assert.equal(colours[0], colours[1]);
    assert.equal(colours[2], "rgba(0, 0, 0, 0)");
    // All three stay inside the drawer: delete at the left, the other two below it at the right.
    const places = await details.locator("footer").evaluate((f) => {
      const box = f.getBoundingClientRect();
      const buttons = [...f.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
      return {
        inside: buttons.every((b) => b.left >= box.left && b.right <= box.right && b.bottom <= box.bottom),
        deleteFirst: buttons[0].bottom <= buttons[1].top,
        rightAligned: Math.abs(buttons[2].right - (box.right - parseFloat(getComputedStyle(f).paddingRight))) < 1,
      };
    });
    assert.deepEqual(places, { inside: true, deleteFirst: true, rightAligned: true });

    await details.getByRole("button", { name: "Copiar llave pública" }).click();
    assert.equal(await noticeIsError(page, "Llave pública de «nist» copiada."), false);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), keys[2].publicKey);

    // The installation drawer opens over this one with the key chosen; closing it comes back here.
    await details.getByRole("button", { name: "Instalar en un servidor…" }).click();
    const install = drawer(page, "Instalar llave en un servidor");
    assert.equal(await field(install, "Llave").inputValue(), "k3");
    await install.getByRole("button", { name: "Cancelar" }).click();
    await install.waitFor({ state: "detached" });

    // A refused delete keeps the drawer; a done one closes it.
    for (const outcome of ["refused", "done"]) {
      await details.getByRole("button", { name: "Eliminar llave" }).click();
      await dialog(page, "Eliminar «nist»").getByRole("button", { name: "Eliminar" }).click();
      if (outcome === "refused") {
        assert.equal(await noticeIsError(page, "disco lleno"), true);
        assert.equal(await details.isVisible(), true);
      }
    }
    await details.waitFor({ state: "detached" });
    assert.deepEqual(await cardLabels(page), ["deploy", "legacy"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a refused clipboard says so as an error", async () => {
    const page = await openKeychain({
      setup: [...withStore({ keys, hosts }), () => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError")))],
    });
    await card(page, "deploy").getByRole("button", { name: "Copiar llave pública" }).click();
    assert.equal(await noticeIsError(page, "No se pudo acceder al portapapeles."), true);
    await page.close();
  });

  it("generating: an empty name becomes «Mi llave», the button waits, a failure stays in the drawer, the new key opens", async () => {
    const page = await openKeychain({
      setup: withStore({ keys, hosts, failures: { key_generate: [{ code: "invalid_key", message: "llave privada inválida: sin entropía del sistema: EAGAIN" }] }, hold: ["key_generate"] }),
    });
    await page.getByRole("button", { name: "Generar llave" }).click();
    const form = drawer(page, "Generar llave");
    const name = field(form, "Nombre");
    assert.equal(await name.evaluate((el) => el === document.activeElement), true);
    assert.equal(await name.getAttribute("placeholder"), "Portátil del trabajo");
    await form.getByText("Ed25519 es el tipo recomendado hoy: rápido, seguro y aceptado por OpenSSH desde la versión 6.5.").waitFor();

    const submit = form.locator("button[type=submit]");
    for (const [typed, failing] of [["", true], [" Portátil  casa ", false]]) {
      await name.fill(typed);
      await name.press("Enter");
      await page.waitForFunction(() => document.querySelector("form button[type=submit]").textContent === "Generando…");
      assert.equal(await submit.isDisabled(), true);
      await page.evaluate(() => window.__release("key_generate"));
      if (failing) {
        await form.getByRole("alert").filter({ hasText: "llave privada inválida: sin entropía del sistema: EAGAIN" }).waitFor();
        assert.deepEqual([await submit.textContent(), await submit.isDisabled(), await name.inputValue()], ["Generar Ed25519", false, ""]);
      }
    }
    assert.deepEqual(await commandArgs(page, "key_generate"), [{ label: "Mi llave" }, { label: " Portátil  casa " }]);
    const details = drawer(page, "Portátil  casa");
    await details.waitFor();
    await form.waitFor({ state: "detached" });
    assert.equal(await noticeIsError(page, "Llave «Portátil  casa» generada."), false);
    assert.deepEqual(await cardLabels(page), ["deploy", "legacy", "nist", "Portátil  casa"]);
    assert.equal(await count(page, "keys_list"), 2);
    await page.close();
  });

  it("importing: what can be sent, the file dialog, an encrypted key and the back end's refusals", async () => {
    const page = await openKeychain({
      setup: withStore({ keys, hosts, failures: { key_import: [{ code: "invalid_key", message: "No se pudo leer /nada: No such file or directory (os error 2)" }] } }),
      shell: { "dialog.open": "/home/u/.ssh/id_work" },
    });
    await page.getByRole("button", { name: "Importar llave" }).click();
    const form = drawer(page, "Importar llave");
    const submit = form.getByRole("button", { name: "Importar" });
    assert.equal(await field(form, "Nombre").getAttribute("placeholder"), "id_ed25519");
    assert.equal(await form.getByRole("radio", { name: "Archivo" }).getAttribute("aria-checked"), "true");
    assert.equal(await field(form, "Passphrase").getAttribute("type"), "password");
    assert.equal(await field(form, "Passphrase").getAttribute("placeholder"), "Solo si la llave está cifrada");

    // The button follows the chosen source's input; the other source's text does not count.
    const cases = [
      ["Archivo", "", false],
      ["Archivo", "  ", true],
      ["Pegar llave", "", false],
      ["Pegar llave", " \n\t ", false],
      ["Pegar llave", "-----BEGIN", true],
    ];
    for (const [source, text, enabled] of cases) {
      await form.getByRole("radio", { name: source }).click();
      const input = source === "Archivo" ? field(form, "Archivo de la llave privada") : field(form, "Llave privada (OpenSSH, PEM o PuTTY)");
      await input.fill(text);
      assert.equal(await submit.isEnabled(), enabled, JSON.stringify([source, text]));
    }
    const pasted = field(form, "Llave privada (OpenSSH, PEM o PuTTY)");
    assert.deepEqual(
      await pasted.evaluate((el) => [el.rows, el.spellcheck, el.placeholder]),
      [6, false, "-----BEGIN OPENSSH PRIVATE KEY-----"],
    );
    await pasted.fill(" \n ");
    await form.getByRole("radio", { name: "Archivo" }).click();
    const path = field(form, "Archivo de la llave privada");
    await path.fill("");
    // Enter does not send what the button would not.
    await field(form, "Nombre").press("Enter");
    assert.equal(await count(page, "key_import"), 0);

    // The dialog: its path replaces the text and names an unnamed key; a cancel keeps both.
    assert.deepEqual([await path.getAttribute("placeholder"), await path.getAttribute("spellcheck")], ["~/.ssh/id_ed25519", "false"]);
    await path.fill("~/.ssh/otra");
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => document.querySelector('input[placeholder="id_ed25519"]').value === "id_work");
    assert.equal(await path.inputValue(), "/home/u/.ssh/id_work");
    await page.evaluate(() => (window.__keloMock.shellAnswers["dialog.open"] = "C:\\Users\\u\\.ssh\\id_win"));
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => document.querySelector('input[placeholder="~/.ssh/id_ed25519"]').value.endsWith("id_win"));
    assert.equal(await field(form, "Nombre").inputValue(), "id_work");
    await field(form, "Nombre").fill("");
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => document.querySelector('input[placeholder="id_ed25519"]').value === "id_win");
    await page.evaluate(() => (window.__keloMock.shellAnswers["dialog.open"] = null));
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => window.__keloMock.shellCalls.filter((c) => c.service === "dialog.open").length === 4);
    assert.deepEqual([await path.inputValue(), await field(form, "Nombre").inputValue()], ["C:\\Users\\u\\.ssh\\id_win", "id_win"]);
    assert.deepEqual(
      await page.evaluate(() => window.__keloMock.shellCalls.find((c) => c.service === "dialog.open").args),
      { title: "Elegir llave privada", directory: false, multiple: false },
    );

    // A refusal shows its message; an encrypted key asks for its passphrase; typed, it goes in.
    await path.fill("/nada");
    await submit.click();
    await form.getByRole("alert").filter({ hasText: "No se pudo leer /nada: No such file or directory (os error 2)" }).waitFor();
    await path.fill(" ~/.ssh/ENCRYPTED ");
    await submit.click();
    await form.getByRole("alert").filter({ hasText: "La llave está cifrada: escribe su passphrase." }).waitFor();
    assert.deepEqual([await path.inputValue(), await field(form, "Nombre").inputValue()], [" ~/.ssh/ENCRYPTED ", "id_win"]);
    await field(form, "Passphrase").fill("clave");
    await field(form, "Passphrase").press("Enter");
    const details = drawer(page, "id_win");
    await details.waitFor();
    assert.equal(await noticeIsError(page, "Llave «id_win» importada."), false);
    assert.deepEqual(await commandArgs(page, "key_import"), [
      { label: "id_win", privateKey: null, path: "/nada", passphrase: null },
      { label: "id_win", privateKey: null, path: " ~/.ssh/ENCRYPTED ", passphrase: null },
      { label: "id_win", privateKey: null, path: " ~/.ssh/ENCRYPTED ", passphrase: "clave" },
    ]);
    assert.deepEqual(await card(page, "id_win").locator(".badge").allTextContents(), ["rsa", "con passphrase"]);

    // Pasted text goes as it is, with no path; an empty name is left to the back end.
    await details.getByRole("button", { name: "Cerrar" }).click();
    await page.getByRole("button", { name: "Importar llave" }).click();
    await form.getByRole("radio", { name: "Pegar llave" }).click();
    await field(form, "Llave privada (OpenSSH, PEM o PuTTY)").fill("\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    await submit.click();
    await drawer(page, "ssh-rsa").waitFor();
    assert.deepEqual((await commandArgs(page, "key_import")).at(-1), {
      label: "", privateKey: "\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n", path: null, passphrase: null,
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("drawers and the menu close when another section is chosen and stay across a session tab", async () => {
    const page = await openKeychain({ setup: [...withStore({ keys, hosts }), localSessions], data: { settings_get: { confirmClose: false } } });
    await page.getByRole("button", { name: "Importar llave" }).click();
    await field(drawer(page, "Importar llave"), "Nombre").fill("a medias");
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.getByRole("tab", { name: "Inicio" }).click();
    assert.equal(await field(drawer(page, "Importar llave"), "Nombre").inputValue(), "a medias");

    // The native menu's "settings" leaves the section while they are open.
    await page.evaluate(() => window.__keloMock.fire("menu", "settings"));
    await goTo(page, "Keychain");
    assert.equal(await drawer(page, "Importar llave").count(), 0);
    await menuOf(page, "deploy");
    await page.evaluate(() => window.__keloMock.fire("menu", "settings"));
    await goTo(page, "Keychain");
    assert.equal(await page.getByRole("menu").count(), 0);
    await page.close();
  });

  it("screenshots: the cards, a key's details, the import drawer with an error, the empty list (dark)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    const shots = [
      ...keys,
      key("k4", "Portátil del trabajo con un nombre muy largo que no cabe", "ssh-ed25519", { hasPassphrase: true }),
      key("k5", "ci-runner", "ssh-rsa", {
        publicKey: "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABgQC7v6bnz0x3yq9wQm1Yb0mK2r5LZp0m8eG6aH3yq4bX1p7w9R2Z6t8u5s3o1k0c4v7n2m9j8h6g5f4d3s2a1q0w9e8r7t6y5u4i3o2p1l0k9j8h7g6f5d4s3a2z1x0c9v8b7n6m5 ci@kelo",
      }),
    ];
    const page = await openKeychain({ setup: withStore({ keys: shots, hosts }) });
    await page.evaluate(() => document.fonts.ready);
    await card(page, "legacy").hover();
    await page.screenshot({ path: path.join(outputDir, "keychain-dark.png") });
    await card(page, "ci-runner").locator(".key-main").click();
    await page.waitForTimeout(250);
    await page.screenshot({ path: path.join(outputDir, "key-details-dark.png") });
    await drawer(page, "ci-runner").getByRole("button", { name: "Cerrar" }).click();
    await page.getByRole("button", { name: "Importar llave" }).click();
    const form = drawer(page, "Importar llave");
    await field(form, "Archivo de la llave privada").fill("~/.ssh/ENCRYPTED");
    await form.getByRole("button", { name: "Importar" }).click();
    await form.getByRole("alert").waitFor();
    await page.screenshot({ path: path.join(outputDir, "key-import-dark.png") });
    await page.close();

    const empty = await openKeychain({ setup: withStore({ keys: [], hosts: [] }) });
    await empty.getByRole("heading", { name: "Sin llaves todavía" }).waitFor();
    await empty.screenshot({ path: path.join(outputDir, "keychain-empty-dark.png") });
    assert.deepEqual(empty.errors, []);
    await empty.close();
  });
});
