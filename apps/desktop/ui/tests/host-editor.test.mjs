import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { hostRecord as host, keyRecord as key } from "./support/fixtures.mjs";
import { openPage } from "./support/browser.mjs";

const keys = [key("k1", "deploy", "ssh-ed25519"), key("k2", "old", "ssh-rsa"), key("k3", "ecdsa", "ecdsa-sha2-nistp256")];
const saved = (flags) => ({ password: false, privateKey: false, passphrase: false, ...flags });
const library = [
  host("pw", "pwhost", { group: "web", savedSecrets: saved({ password: true }) }),
  host("kc", "keychain-host", { group: "db", auth: { kind: "key", path: null, keyId: "k2" } }),
  host("pk", "pasted-host", { auth: { kind: "key", path: null, keyId: null }, savedSecrets: saved({ privateKey: true, passphrase: true }) }),
];

const drawer = (page, name) => page.getByRole("form", { name });
const saves = (page) => page.evaluate(() => window.__keloMock.commands("host_save").map((c) => c.args.input));
const field = (form, name) => form.getByLabel(name, { exact: true });

async function openEditor(page, label) {
  await page.getByLabel("Buscar hosts o conectar").fill(label);
  const card = page.locator(".host-card").filter({ hasText: label });
  await card.hover();
  await card.getByRole("button", { name: `Editar ${label}` }).click();
  return drawer(page, `Editar ${label}`);
}

describe("host editor", () => {
  it("a new host: checks the port, then sends what was typed and announces the saved host", async () => {
    const page = await openPage({
      data: { hosts_list: library },
      setup: () => window.__keloMock.on("host_save", ({ input }) => ({ ...input, id: "new", label: input.label || input.hostname })),
    });
    await page.getByRole("button", { name: "Nuevo host" }).first().click();
    const form = drawer(page, "Nuevo host");
    assert.equal(await field(form, "Dirección").evaluate((el) => el === document.activeElement), true);
    assert.equal(await field(form, "Puerto").inputValue(), "22");
    assert.equal(await form.getByRole("radio", { name: "Contraseña" }).getAttribute("aria-checked"), "true");
    assert.equal(await field(form, "Contraseña").getAttribute("placeholder"), "Opcional: se pide al conectar");
    assert.equal(await field(form, "Nombre").getAttribute("placeholder"), "Igual que la dirección");
    assert.deepEqual(await form.locator("#host-groups option").evaluateAll((os) => os.map((o) => o.value)), ["db", "web"]);

    // Empty required fields: the browser keeps the form from being sent.
    await form.getByRole("button", { name: "Guardar" }).click();
    await field(form, "Dirección").fill("nuevo.lan");
    await field(form, "Usuario").fill("root");
    assert.equal(await field(form, "Nombre").getAttribute("placeholder"), "nuevo.lan");
    for (const port of ["0", "65536", "22.5", "abc", ""]) {
      await field(form, "Puerto").fill(port);
      await form.getByRole("button", { name: "Guardar" }).click();
      assert.equal(await form.getByRole("alert").textContent(), "El puerto debe ser un número entre 1 y 65535.", port);
    }
    assert.deepEqual(await saves(page), []);

    await field(form, "Puerto").fill(" 2222 ");
    await field(form, "Grupo").fill("web");
    await form.getByRole("button", { name: "Guardar" }).click();
    await page.getByRole("status").filter({ hasText: "nuevo.lan guardado." }).waitFor();
    await form.waitFor({ state: "detached" });
    assert.deepEqual(await saves(page), [
      { label: "", hostname: "nuevo.lan", port: 2222, username: "root", auth: { kind: "password" }, group: "web" },
    ]);
    await page.close();
  });

  it("saved secrets are kept, removed with Quitar, and dropped when the way of signing in changes", async () => {
    const page = await openPage({
      data: { hosts_list: library, keys_list: keys },
      setup: () => {
        let n = 0;
        window.__keloMock.on("host_save", ({ input }) =>
          ++n === 1 ? Promise.reject({ code: "invalid", message: "Falta el usuario" }) : { ...input, label: input.label });
      },
    });
    let form = await openEditor(page, "pwhost");
    assert.match(await form.locator(".saved-secret").innerText(), /Contraseña guardada en el llavero\.\s*Quitar/);
    assert.equal(await field(form, "Contraseña").getAttribute("placeholder"), "Déjala vacía para conservarla");
    // A refusal of the back end shows its message and keeps the drawer open.
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.getByRole("alert").filter({ hasText: "Falta el usuario" }).waitFor();
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });

    form = await openEditor(page, "pwhost");
    await form.getByRole("button", { name: "Quitar" }).click();
    assert.equal(await form.locator(".saved-secret").count(), 0);
    assert.equal(await field(form, "Contraseña").getAttribute("placeholder"), "Opcional: se pide al conectar");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });

    form = await openEditor(page, "pwhost");
    await form.getByRole("radio", { name: "ssh-agent" }).click();
    await form.getByText("Kelo usará las llaves cargadas en tu ssh-agent (o Pageant en Windows).").waitFor();
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });

    // A pasted-key host moved to a key of the key list loses its pasted key and passphrase.
    form = await openEditor(page, "pasted-host");
    assert.equal(await form.getByRole("radio", { name: "Pegar llave" }).getAttribute("aria-checked"), "true");
    assert.equal(await field(form, "Llave privada (OpenSSH o PuTTY)").getAttribute("placeholder"), "Déjalo vacío para conservarla");
    await form.getByRole("radio", { name: "Keychain" }).click();
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });

    const secretKeys = ["password", "privateKey", "passphrase"];
    const sent = (await saves(page)).map((input) =>
      Object.fromEntries(Object.entries(input).filter(([k]) => k === "id" || k === "auth" || secretKeys.includes(k))));
    assert.deepEqual(sent, [
      { id: "pw", auth: { kind: "password" } },
      { id: "pw", auth: { kind: "password" } },
      { id: "pw", auth: { kind: "password" }, password: "" },
      { id: "pw", auth: { kind: "agent" }, password: "" },
      { id: "pk", auth: { kind: "key", path: null, keyId: "k1" }, privateKey: "", passphrase: "" },
    ]);
    await page.close();
  });

  it("key choices: the host's key preselected, key names shortened, the file dialog, an empty key list", async () => {
    const page = await openPage({ data: { hosts_list: library, keys_list: keys }, shell: { "dialog.open": "/home/u/.ssh/id_rsa" } });
    let form = await openEditor(page, "keychain-host");
    const select = field(form, "Llave");
    assert.equal(await select.inputValue(), "k2");
    assert.deepEqual(await select.locator("option").allTextContents(), ["deploy · ed25519", "old · rsa", "ecdsa · ecdsa-sha2-nistp256"]);

    await form.getByRole("radio", { name: "Archivo" }).click();
    await field(form, "Ruta de la llave privada").fill("~/.ssh/otra");
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => document.querySelector('input[placeholder="~/.ssh/id_ed25519"]').value === "/home/u/.ssh/id_rsa");
    await page.evaluate(() => (window.__keloMock.shellAnswers["dialog.open"] = null));
    await form.getByRole("button", { name: "Elegir…" }).click();
    await page.waitForFunction(() => window.__keloMock.shellCalls.filter((c) => c.service === "dialog.open").length === 2);
    assert.equal(await field(form, "Ruta de la llave privada").inputValue(), "/home/u/.ssh/id_rsa");
    assert.deepEqual(
      await page.evaluate(() => window.__keloMock.shellCalls.find((c) => c.service === "dialog.open").args),
      { title: "Elegir llave privada", directory: false, multiple: false },
    );
    await field(form, "Passphrase").fill("secreto");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });
    const [input] = await saves(page);
    assert.deepEqual([input.auth, input.passphrase], [{ kind: "key", path: "/home/u/.ssh/id_rsa", keyId: null }, "secreto"]);
    await page.close();

    const empty = await openPage({ data: { hosts_list: library } });
    await empty.getByRole("button", { name: "Nuevo host" }).first().click();
    form = drawer(empty, "Nuevo host");
    await form.getByRole("radio", { name: "Llave SSH" }).click();
    assert.equal(await form.getByRole("radio", { name: "Archivo" }).getAttribute("aria-checked"), "true");
    await form.getByRole("radio", { name: "Keychain" }).click();
    await form.getByText("Tu Keychain está vacío. Genera o importa una llave en la sección Keychain y vuelve aquí.").waitFor();
    await field(form, "Dirección").fill("a.lan");
    await field(form, "Usuario").fill("a");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.getByRole("alert").filter({ hasText: "Elige una llave del Keychain o genera una nueva en la sección Keychain." }).waitFor();
    assert.deepEqual(await saves(empty), []);
    await empty.close();
  });

  it("Guardar como host from a quick terminal starts with its target and ssh-agent", async () => {
    const page = await openPage({ setup: () => window.__keloMock.on("session_open_ssh", () => new Promise(() => {})) });
    await page.getByLabel("Buscar hosts o conectar").fill("ana@srv.lan:2200");
    await page.keyboard.press("Enter");
    await page.getByRole("navigation", { name: "Herramientas de la sesión" }).getByRole("button", { name: "Guardar como host" }).click();
    const form = drawer(page, "Nuevo host");
    assert.deepEqual(
      [await field(form, "Dirección").inputValue(), await field(form, "Puerto").inputValue(), await field(form, "Usuario").inputValue()],
      ["srv.lan", "2200", "ana"],
    );
    assert.equal(await form.getByRole("radio", { name: "ssh-agent" }).getAttribute("aria-checked"), "true");
    await page.close();
  });
});
