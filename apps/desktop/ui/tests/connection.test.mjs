import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";
import { installConnectionDriver } from "./support/connection-driver.js";

const host = (id, auth) => ({
  id, label: id, hostname: `${id}.example`, port: 22, username: "deploy", auth, group: null,
  savedSecrets: { password: false, privateKey: false, passphrase: false }, os: null, createdAt: 1, updatedAt: 1, lastUsedAt: null,
});
const hosts = [
  host("keyhost", { kind: "key", path: "~/.ssh/id_ed25519", keyId: null }),
  host("pwhost", { kind: "password" }),
];
const fail = (code, message = code) => ({ fail: { code, message } });
const hostKey = (requestId, hostname, previousFingerprint = null) => ({
  type: "hostKey", requestId, host: hostname, port: 22, keyType: "ssh-ed25519",
  fingerprint: `SHA256:${requestId}`, previousFingerprint,
});

describe("withConnection", () => {
  let page;
  before(async () => {
    page = await openPage({ harness: true, data: { hosts_list: hosts } });
    await page.waitForFunction(() => window.__harness.store.hosts.length === 2);
  });
  after(() => page.close());

  const start = (name, request, label, steps) =>
    page.evaluate(({ name, request, label, steps }) => window.__conn.start(name, request, label, steps), { name, request, label, steps });
  const finished = async (name) => {
    await page.waitForFunction((n) => window.__conn.runs[n].done, name);
    return page.evaluate((n) => window.__conn.runs[n], name);
  };
  const dialog = (name) => page.getByRole("dialog", { name });
  const noDialog = async () => assert.equal(await page.getByRole("dialog").count(), 0);

  before(() => page.evaluate(installConnectionDriver));

  it("asks a key host's passphrase, then again with an error after a wrong one; cancel gives null", async () => {
    await start("pp", { hostId: "keyhost" }, "deploy@keyhost.example", [fail("needs_passphrase"), fail("needs_passphrase")]);
    const first = dialog("Passphrase de la llave para deploy@keyhost.example");
    await first.waitFor();
    assert.equal(await first.getByRole("alert").count(), 0);
    await first.getByLabel("Passphrase de la llave").fill("  mal  ");
    await page.keyboard.press("Enter");

    await page.getByRole("alert").filter({ hasText: "La passphrase no es correcta." }).waitFor();
    assert.equal(await dialog("Passphrase de la llave para deploy@keyhost.example").getByLabel("Passphrase de la llave").inputValue(), "");
    await page.keyboard.press("Escape");

    const run = await finished("pp");
    assert.equal(run.result, null);
    assert.equal(run.attempts.length, 2);
    assert.deepEqual(run.attempts[1].request, { hostId: "keyhost", passphrase: "  mal  ", remember: false });
    await noDialog();
    assert.equal(await page.getByRole("status").count(), 0);
  });

  it("asks a password host's password, re-asks a rejected typed one, gives up with null once the sixth attempt has asked", async () => {
    await start("pw", { hostId: "pwhost" }, "deploy@pwhost.example", [fail("needs_password", "Introduce la contraseña"), fail("auth_failed")]);
    const title = "Contraseña para deploy@pwhost.example";
    await dialog(title).waitFor();
    assert.equal(await dialog(title).getByRole("alert").count(), 0);
    await page.getByLabel("Contraseña", { exact: true }).fill("uno");
    await page.getByLabel("Guardar en el llavero del sistema").check();
    await page.getByRole("button", { name: "Continuar" }).click();

    // Each of the six failed attempts asks; what the sixth prompt gets is not tried.
    for (let typed = 2; typed <= 6; typed++) {
      await dialog(title).getByRole("alert").filter({ hasText: "El servidor rechazó la contraseña." }).waitFor();
      await page.getByLabel("Contraseña", { exact: true }).fill(`clave${typed}`);
      await page.keyboard.press("Enter");
    }

    const run = await finished("pw");
    assert.equal(run.result, null);
    assert.equal(run.attempts.length, 6);
    assert.deepEqual(run.attempts[1].request, { hostId: "pwhost", password: "uno", remember: true });
    assert.deepEqual(run.attempts[5].request, { hostId: "pwhost", password: "clave5", remember: false });
    await noDialog();
  });

  it("reports a saved password the server rejects instead of asking", async () => {
    await start("saved", { hostId: "pwhost" }, "x", [fail("auth_failed", "Autenticación rechazada")]);
    const run = await finished("saved");
    assert.deepEqual(run.error, { code: "auth_failed", message: "Autenticación rechazada" });
    assert.equal(run.attempts.length, 1);
    await noDialog();
  });

  it("never retries network or refused host-key failures, nor auth_failed for a key host", async () => {
    const cases = [
      ["net", { quick: { username: "a", hostname: "b", port: 22 } }, fail("network", "tiempo de espera agotado")],
      ["hk", { hostId: "pwhost" }, fail("host_key_rejected")],
      ["keyauth", { hostId: "keyhost", passphrase: "p" }, fail("auth_failed")],
      ["plain", { hostId: "pwhost" }, { fail: "invalid args `request` for command `sftp_open`: boom" }],
    ];
    for (const [name, request, step] of cases) {
      await start(name, request, "x", [step, { ok: "unexpected" }]);
      const run = await finished(name);
      assert.equal(run.attempts.length, 1, name);
      assert.ok(run.error && run.error.code && typeof run.error.message === "string", name);
    }
    assert.equal((await finished("plain")).error.code, "other");
    await noDialog();
  });

  it("shows the host-key questions of two concurrent connections one after the other", async () => {
    const respondedBefore = await page.evaluate(() => window.__keloMock.commands("hostkey_respond").length);
    await start("a", { hostId: "pwhost" }, "a", [{ hostKey: hostKey("req-a", "a.example"), ok: { sessionId: "sa" } }]);
    await start("b", { quick: { username: "u", hostname: "b.example", port: 2222 } }, "b", [
      { hostKey: hostKey("req-b", "b.example", "SHA256:old"), ok: { sessionId: "sb" } },
    ]);

    const trust = dialog("¿Confías en este servidor?");
    await trust.waitFor();
    assert.equal(await page.getByRole("dialog").count(), 1);
    assert.match(await trust.textContent(), /a\.example.*Huella \(ssh-ed25519\)SHA256:req-a/);
    await page.getByRole("button", { name: "Confiar y conectar" }).click();

    const changed = dialog("La host key de este servidor cambió");
    await changed.waitFor();
    assert.match(await changed.textContent(), /Huella guardadaSHA256:old.*Huella nueva \(ssh-ed25519\)SHA256:req-b/);
    await page.keyboard.press("Escape");

    assert.deepEqual((await finished("a")).result, { sessionId: "sa" });
    assert.equal((await finished("b")).error.code, "host_key_rejected");
    const responded = await page.evaluate(() => window.__keloMock.commands("hostkey_respond").map((c) => c.args));
    assert.deepEqual(responded.slice(respondedBefore), [{ requestId: "req-a", accept: true }, { requestId: "req-b", accept: false }]);
  });

  it("gives each attempt its own channel and drops what the abandoned one still delivers", async () => {
    await start("ch", { hostId: "pwhost" }, "ch", [fail("needs_password"), { hang: true }]);
    await dialog("Contraseña para ch").waitFor();
    await page.getByLabel("Contraseña", { exact: true }).fill("pw");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__conn.runs.ch.attempts.length === 2);

    const run = await page.evaluate(() => {
      const [first, second] = window.__conn.runs.ch.attempts;
      const mock = window.__keloMock;
      mock.emitRaw(first.channel, { type: "status", status: "connecting" });
      mock.emitRaw(first.channel, hostKeyOld());
      mock.emit(second.channel, { type: "status", status: "connected" });
      return { first: first.channel, second: second.channel, closed: mock.closedChannels, events: window.__conn.runs.ch.events };
      function hostKeyOld() {
        return { type: "hostKey", requestId: "stale", host: "h", port: 22, keyType: "k", fingerprint: "f", previousFingerprint: null };
      }
    });
    assert.notEqual(run.first, run.second);
    assert.ok(run.closed.includes(run.first));
    assert.ok(!run.closed.includes(run.second));
    assert.deepEqual(run.events, [{ type: "status", status: "connected" }]);
    await noDialog();
  });
});
