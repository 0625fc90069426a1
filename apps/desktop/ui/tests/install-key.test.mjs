import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { hostRecord as host, keyRecord as key } from "./support/fixtures.mjs";
import { commandArgs } from "./support/terminal-helpers.mjs";

const keys = [key("k1", "deploy", "ssh-ed25519"), key("k2", "old", "ssh-rsa"), key("k3", "nist", "ecdsa-sha2-nistp256")];
const hosts = [
  host("h1", "web", { username: "deploy", hostname: "web.lan" }),
  host("h2", "db", { username: "root", hostname: "db.lan", port: 2222 }),
  host("h3", "agent", { username: "ops", hostname: "10.0.0.5", auth: { kind: "agent" } }),
];

/**
 * key_install answers with the scripted steps, one per call: null succeeds, an object or a
 * text is thrown, {hostKey} sends that question on the event channel and answers after
 * hostkey_respond (refused: "host_key_rejected"), {hold} waits for window.__release().
 */
function installer(steps) {
  let n = 0;
  const pending = {};
  window.__keloMock.on("key_install", async ({ onEvent }) => {
    const step = steps[Math.min(n++, steps.length - 1)];
    if (step?.hold) await new Promise((go) => (window.__release = go));
    if (step?.hostKey) {
      window.__keloMock.emit(onEvent.__channel, { type: "hostKey", ...step.hostKey });
      const accept = await new Promise((go) => (pending[step.hostKey.requestId] = go));
      if (!accept) throw { code: "host_key_rejected", message: "Host key rechazada" };
      return null;
    }
    if (step !== null && step !== undefined && !step.hold) throw step;
    return null;
  });
  window.__keloMock.on("hostkey_respond", ({ requestId, accept }) => {
    pending[requestId]?.(accept);
    return null;
  });
}

const withInstaller = (steps) => [`(${installer})(${JSON.stringify(steps)})`];

const TITLE = "Instalar llave en un servidor";
const drawer = (page) => page.getByRole("form", { name: TITLE });
const field = (page, name) => drawer(page).getByLabel(name, { exact: true });
const submit = (page) => drawer(page).locator("button[type=submit]");
const notice = (page) => page.getByRole("status");
const goTo = (page, name) => page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name, exact: true }).click();

/** Opens the drawer from a key card's install button. */
async function fromKey(page, label) {
  await goTo(page, "Keychain");
  const card = page.locator(".key-card").filter({ hasText: label });
  await card.getByRole("button", { name: "Instalar en un servidor" }).click();
  await drawer(page).waitFor();
}

/** Opens the drawer from a host card's context menu. */
async function fromHost(page, label) {
  await page.locator(".host-card").filter({ hasText: label }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Instalar llave del Keychain…" }).click();
  await drawer(page).waitFor();
}

describe("key installation drawer", () => {
  it("from a key: the key chosen, the first host, both lists spelled out; success is the command ending", async () => {
    const page = await openPage({ data: { keys_list: keys, hosts_list: hosts }, setup: withInstaller([null]) });
    await fromKey(page, "nist");
    assert.equal(
      await drawer(page).locator(".hint").innerText(),
      "Kelo se conecta con las credenciales actuales del host y añade la llave pública a ~/.ssh/authorized_keys, sin duplicarla.",
    );
    assert.equal(await drawer(page).locator(".hint code").textContent(), "~/.ssh/authorized_keys");
    assert.equal(await field(page, "Llave").inputValue(), "k3");
    assert.deepEqual(await field(page, "Llave").locator("option").allTextContents(), ["deploy · ed25519", "old · rsa", "nist · ecdsa-sha2-nistp256"]);
    assert.equal(await field(page, "Servidor").inputValue(), "h1");
    assert.deepEqual(await field(page, "Servidor").locator("option").allTextContents(), [
      "web · deploy@web.lan", "db · root@db.lan:2222", "agent · ops@10.0.0.5",
    ]);

    await field(page, "Servidor").selectOption("h2");
    await submit(page).click();
    await notice(page).filter({ hasText: "Llave «nist» instalada en db. Ya puedes usarla para entrar." }).waitFor();
    await drawer(page).waitFor({ state: "detached" });
    const [call] = await commandArgs(page, "key_install");
    assert.deepEqual([call.keyId, call.request, typeof call.onEvent.__channel], ["k3", { hostId: "h2" }, "number"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("from a host: the host chosen, the first key; a failure stays in the drawer with both choices and can be retried", async () => {
    const failures = [
      { code: "files", message: "no se pudo escribir authorized_keys: mkdir: cannot create directory '/home/ops/.ssh': Read-only file system" },
      { code: "auth_failed", message: "El servidor rechazó la autenticación" },
      { code: "not_found", message: "La llave ya no existe" },
      "missing field `request`",
    ];
    const page = await openPage({ data: { keys_list: keys, hosts_list: hosts }, setup: withInstaller([...failures, { hold: true }]) });
    await fromHost(page, "agent");
    assert.deepEqual([await field(page, "Llave").inputValue(), await field(page, "Servidor").inputValue()], ["k1", "h3"]);
    await field(page, "Llave").selectOption("k2");

    for (const failure of failures) {
      await submit(page).click();
      const message = typeof failure === "string" ? failure : failure.message;
      await drawer(page).getByRole("alert").filter({ hasText: message }).waitFor();
      assert.equal(await drawer(page).getByRole("alert").textContent(), message);
      assert.deepEqual([await field(page, "Llave").inputValue(), await field(page, "Servidor").inputValue()], ["k2", "h3"]);
      assert.deepEqual([await submit(page).textContent(), await submit(page).isDisabled()], ["Instalar", false]);
    }
    // No prompt for any of them: the agent host's rejection is reported, not asked.
    assert.equal(await page.getByRole("dialog").count(), 0);

    // The next try runs: busy, the old message gone, then done.
    await submit(page).click();
    await page.waitForFunction(() => document.querySelector("form button[type=submit]")?.textContent === "Instalando…");
    assert.equal(await submit(page).isDisabled(), true);
    assert.equal(await drawer(page).getByRole("alert").count(), 0);
    await page.evaluate(() => window.__release());
    await notice(page).filter({ hasText: "Llave «old» instalada en agent. Ya puedes usarla para entrar." }).waitFor();
    assert.deepEqual((await commandArgs(page, "key_install")).map((c) => [c.keyId, c.request]), Array(5).fill(["k2", { hostId: "h3" }]));
    await page.close();
  });

  it("asks for a password the host lacks; a cancelled prompt leaves the drawer open and silent, a typed one is sent", async () => {
    const needs = { code: "needs_password", message: "Falta la contraseña" };
    const page = await openPage({ data: { keys_list: keys, hosts_list: hosts }, setup: withInstaller([needs, needs, needs, null]) });
    await fromHost(page, "db");
    const prompt = page.getByRole("dialog", { name: "Contraseña para root@db.lan:2222" });

    // Cancelled by its button, then by Escape: the prompt is the topmost layer, so Escape
    // answers it alone and the drawer under it stays.
    for (const cancel of [() => prompt.getByRole("button", { name: "Cancelar" }).click(), () => page.keyboard.press("Escape")]) {
      await submit(page).click();
      await prompt.waitFor();
      await cancel();
      await page.waitForFunction(() => document.querySelector("form button[type=submit]")?.textContent === "Instalar");
      assert.equal(await drawer(page).isVisible(), true);
      assert.equal(await drawer(page).getByRole("alert").count(), 0);
      assert.equal(await notice(page).count(), 0);
    }

    await submit(page).click();
    await prompt.getByLabel("Contraseña").fill("s3cret");
    await prompt.getByRole("checkbox").check();
    await prompt.getByRole("button", { name: "Continuar" }).click();
    await notice(page).filter({ hasText: "Llave «deploy» instalada en db." }).waitFor();
    assert.deepEqual((await commandArgs(page, "key_install")).map((c) => c.request), [
      { hostId: "h2" }, { hostId: "h2" }, { hostId: "h2" }, { hostId: "h2", password: "s3cret", remember: true },
    ]);
    await page.close();
  });

  it("an installation that ends after its drawer was closed leaves the drawer open by then alone", async () => {
    const page = await openPage({ data: { keys_list: keys, hosts_list: hosts }, setup: withInstaller([{ hold: true }, { hold: true }]) });
    await fromHost(page, "db");
    await submit(page).click();
    await page.waitForFunction(() => window.__keloMock.commands("key_install").length === 1);
    await drawer(page).getByRole("button", { name: "Cancelar" }).click();
    await drawer(page).waitFor({ state: "detached" });

    await fromHost(page, "web");
    await page.evaluate(() => window.__release());
    await notice(page).filter({ hasText: "Llave «deploy» instalada en db." }).waitFor();
    assert.equal(await drawer(page).isVisible(), true);
    assert.equal(await field(page, "Servidor").inputValue(), "h1");
    await page.close();
  });

  it("a host-key question asked during the installation is answered through the back end", async () => {
    const question = { requestId: "q1", host: "web.lan", port: 22, keyType: "ssh-ed25519", fingerprint: "SHA256:abc", previousFingerprint: null };
    const page = await openPage({ data: { keys_list: keys, hosts_list: hosts }, setup: withInstaller([{ hostKey: question }, { hostKey: { ...question, requestId: "q2" } }]) });
    await fromKey(page, "deploy");
    const dialog = page.getByRole("dialog", { name: "¿Confías en este servidor?" });
    await submit(page).click();
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    await drawer(page).getByRole("alert").filter({ hasText: "Host key rechazada" }).waitFor();
    await submit(page).click();
    await dialog.getByRole("button", { name: "Confiar y conectar" }).click();
    await notice(page).filter({ hasText: "Llave «deploy» instalada en web." }).waitFor();
    assert.deepEqual(await commandArgs(page, "hostkey_respond"), [{ requestId: "q1", accept: false }, { requestId: "q2", accept: true }]);
    await page.close();
  });

  it("screenshot: the drawer with a failure (dark)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    const page = await openPage({
      data: { keys_list: keys, hosts_list: hosts },
      setup: withInstaller([{ code: "network", message: "no se pudo conectar: Connection refused (os error 111)" }]),
    });
    await fromHost(page, "web");
    await submit(page).click();
    await drawer(page).getByRole("alert").waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(outputDir, "install-key-dark.png") });
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
