import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

const host = (i) => ({
  id: `h${i}`, label: i === 0 ? "web-prod" : `srv-${i}`, hostname: i === 0 ? "10.0.0.5" : `n${i}.lan`, port: i === 0 ? 2222 : 22,
  username: "deploy", auth: { kind: "password" }, group: null,
  savedSecrets: { password: false, privateKey: false, passphrase: false }, os: null, createdAt: 1, updatedAt: 1, lastUsedAt: null,
});

describe("command palette", () => {
  let page;
  before(async () => {
    page = await openPage({
      data: {
        hosts_list: Array.from({ length: 25 }, (_, i) => host(i)),
        snippets_list: [{ id: "n1", name: "Espacio en disco", command: "df -h", createdAt: 1, updatedAt: 1 }],
      },
      setup: () => window.__keloMock.on("session_open_ssh", () => new Promise(() => {})),
    });
  });
  after(() => page.close());

  const open = async () => {
    await page.keyboard.press("Control+Shift+KeyK");
    await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor();
  };
  const field = () => page.getByLabel("Buscar comandos");
  const options = () => page.getByRole("dialog", { name: "Paleta de comandos" }).getByRole("option").allTextContents();
  const selected = () => page.locator('[role="option"][aria-selected="true"]').textContent();

  it("lists at most 40 entries, ranks a host's terminal entry above its SFTP entry, and snippets only after a terminal", async () => {
    await open();
    assert.equal((await options()).length, 40);
    assert.ok(!(await options()).some((o) => o.startsWith("Espacio en disco")));
    await field().fill("web");
    assert.deepEqual((await options()).slice(0, 2), ["web-proddeploy@10.0.0.5:2222", "SFTP · web-proddeploy@10.0.0.5:2222"]);
    await field().fill("zzzz");
    assert.equal(await page.getByText("Sin resultados. Prueba con usuario@servidor para conectarte sin guardar.").count(), 1);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor({ state: "detached" });
  });

  it("arrow keys stop at the ends, typing returns to the first entry, a quick target comes first and opens a tab", async () => {
    await open();
    await field().fill("Ir a");
    const count = (await options()).length;
    assert.equal(count, 6);
    for (let i = 0; i < count + 2; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await selected(), "Ir a Ajustes");
    await page.keyboard.press("ArrowUp");
    assert.equal(await selected(), "Ir a Known hosts");

    await field().fill("ssh root@10.0.0.5:2222");
    assert.equal(await selected(), "Conectar a root@10.0.0.5:2222");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /root@10\.0\.0\.5:2222/ }).waitFor();
    const sent = await page.evaluate(() => window.__keloMock.commands("session_open_ssh")[0].args.request);
    assert.deepEqual(sent, { quick: { hostname: "10.0.0.5", port: 2222, username: "root" } });

    await open();
    await field().fill("disco");
    assert.equal(await selected(), "Espacio en discodf -h");
    await page.mouse.click(5, 700);
    await page.getByRole("dialog", { name: "Paleta de comandos" }).waitFor({ state: "detached" });
  });
});
