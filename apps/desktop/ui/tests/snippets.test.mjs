import { describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import { openPage, outputDir } from "./support/browser.mjs";
import { commandArgs, localSessions, waitForStatuses } from "./support/terminal-helpers.mjs";

const snippet = (id, name, command) => ({ id, name, command, createdAt: 1, updatedAt: 1 });

const library = [
  snippet("n1", "Espacio en disco", "df -h"),
  snippet("n2", "Logs web", "docker compose logs -f --tail 200"),
  snippet("n3", "Reinicio", "sudo systemctl restart nginx"),
];

/**
 * A back end that keeps the snippets in the page: save upserts (and refuses a blank command
 * the way the real one does), delete removes. `failures` lists answers to throw instead,
 * one per call of that command, in order (null: behave normally).
 */
function snippetStore({ snippets, failures = {} }) {
  const rows = structuredClone(snippets);
  let created = 0;
  const failing = (cmd) => {
    const next = failures[cmd]?.shift();
    if (next !== undefined && next !== null) throw next;
  };
  window.__keloMock.on("snippets_list", () => structuredClone(rows));
  window.__keloMock.on("snippet_save", ({ input }) => {
    failing("snippet_save");
    if (input.command.trim() === "") throw { code: "invalid", message: "El snippet necesita un comando" };
    const id = input.id ?? `new${++created}`;
    const saved = { id, name: input.name.trim() || input.command.split("\n")[0].slice(0, 40), command: input.command, createdAt: 2, updatedAt: 2 };
    const at = rows.findIndex((r) => r.id === id);
    if (at >= 0) rows[at] = saved;
    else rows.push(saved);
    rows.sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
    return saved;
  });
  window.__keloMock.on("snippet_delete", ({ id }) => {
    failing("snippet_delete");
    rows.splice(rows.findIndex((r) => r.id === id), 1);
    return null;
  });
}

const sections = (page) => page.getByRole("navigation", { name: "Secciones" });
const goTo = (page, name) => sections(page).getByRole("button", { name, exact: true }).click();
const cards = (page) => page.locator(".snip-card");
const cardNames = (page) => page.locator(".snip-name").allTextContents();
const card = (page, name) => cards(page).filter({ has: page.locator(".snip-name", { hasText: name }) });
const search = (page) => page.getByLabel("Buscar snippets");
const editor = (page, title) => page.getByRole("form", { name: title });
const calls = (page, cmd) => page.evaluate((c) => window.__keloMock.commands(c).length, cmd);

async function openSnippets(opts = {}) {
  const page = await openPage(opts);
  await goTo(page, "Snippets");
  return page;
}

// openPage passes init scripts no argument; this one carries its configuration with it.
function withStore(config) {
  return [`(${snippetStore})(${JSON.stringify(config)})`];
}

describe("snippets screen", () => {
  it("searches names and commands, lower-cased and trimmed; cards keep line breaks and stop at three lines", async () => {
    const long = snippet("n4", "Varias líneas", "uno\ndos\ntres\ncuatro\ncinco");
    const page = await openSnippets({ setup: withStore({ snippets: [...library, long] }) });
    await page.getByRole("heading", { name: "Snippets" }).waitFor();
    assert.equal(
      await page.locator(".screen-subtitle").textContent(),
      "Comandos que usas a menudo, listos para pegar o ejecutar en cualquier sesión.",
    );
    assert.equal(await search(page).getAttribute("placeholder"), "Buscar snippets");
    assert.deepEqual(await cardNames(page), ["Espacio en disco", "Logs web", "Reinicio", "Varias líneas"]);

    const cases = [
      ["nginx", ["Reinicio"]], // in the command only
      ["LOGS", ["Logs web"]],
      ["  disco ", ["Espacio en disco"]],
      ["   ", ["Espacio en disco", "Logs web", "Reinicio", "Varias líneas"]],
      ["kubectl", []],
    ];
    for (const [query, names] of cases) {
      await search(page).fill(query);
      assert.deepEqual(await cardNames(page), names, JSON.stringify(query));
    }
    // Snippets exist, none match: an empty grid, not the empty panel.
    assert.equal(await page.getByText("Guarda tus comandos frecuentes").count(), 0);

    await search(page).fill("");
    const block = card(page, "Varias líneas").locator(".snip-command code");
    const lines = await block.evaluate((el) => {
      const lineHeight = parseFloat(getComputedStyle(el).lineHeight);
      return { shown: Math.round(el.clientHeight / lineHeight), all: Math.round(el.scrollHeight / lineHeight) };
    });
    assert.deepEqual(lines, { shown: 3, all: 5 });
    await page.close();
  });

  it("run buttons follow the last terminal; the screen keeps its search across tabs, not across sections", async () => {
    const page = await openSnippets({
      setup: [...withStore({ snippets: library }), localSessions],
      data: { settings_get: { confirmClose: false } },
    });
    const runButtons = page.getByRole("button", { name: "Ejecutar en la terminal activa" });
    await runButtons.first().waitFor();
    const runState = () => runButtons.evaluateAll((bs) => [...new Set(bs.map((b) => `${b.disabled} ${b.title}`))]);
    assert.deepEqual(await runState(), ["true Abre una terminal para ejecutarlo"]);

    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.getByRole("tab", { name: "Inicio" }).click();
    assert.deepEqual(await runState(), ["false Ejecutar en la terminal activa"]);

    await search(page).fill("nginx");
    await card(page, "Reinicio").getByRole("button", { name: "Ejecutar en la terminal activa" }).click();
    await page.waitForFunction(() => window.__keloMock.commands("session_write").length === 1);
    assert.deepEqual(await commandArgs(page, "session_write"), [{ id: "s1", data: "sudo systemctl restart nginx\r" }]);
    assert.equal(await page.getByRole("tab", { name: /Terminal local/ }).getAttribute("aria-selected"), "true");

    // Back home: the same screen, search kept.
    await page.getByRole("tab", { name: "Inicio" }).click();
    assert.equal(await search(page).inputValue(), "nginx");

    // The terminal goes away: nothing to run in any more.
    await page.getByRole("tab", { name: /Terminal local/ }).click();
    await page.getByRole("button", { name: "Cerrar Terminal local" }).click();
    await search(page).waitFor();
    assert.deepEqual(await runState(), ["true Abre una terminal para ejecutarlo"]);

    await goTo(page, "Hosts");
    await goTo(page, "Snippets");
    assert.equal(await search(page).inputValue(), "");
    assert.equal(await cards(page).count(), 3);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("copy writes the command and says so; a refused clipboard says nothing", async () => {
    const page = await openSnippets({ setup: withStore({ snippets: library }), permissions: ["clipboard-read", "clipboard-write"] });
    const copy = card(page, "Logs web").getByRole("button", { name: "Copiar" });
    assert.equal(await copy.getAttribute("title"), "Copiar");
    await copy.click();
    await page.getByRole("status").filter({ hasText: "Comando copiado." }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "docker compose logs -f --tail 200");
    await page.close();

    const refused = await openSnippets({
      setup: [
        ...withStore({ snippets: library }),
        () => (navigator.clipboard.writeText = () => Promise.reject(new DOMException("denied", "NotAllowedError"))),
      ],
    });
    await card(refused, "Logs web").getByRole("button", { name: "Copiar" }).click();
    await refused.waitForTimeout(200);
    assert.equal(await refused.getByRole("status").count(), 0);
    assert.deepEqual(refused.errors, []);
    await refused.close();
  });

  it("the empty library offers to create one; a new snippet is saved without id, the list reloads and the editor closes", async () => {
    const page = await openSnippets({ setup: withStore({ snippets: [] }) });
    const panel = page.locator(".empty-panel");
    await panel.getByRole("heading", { name: "Guarda tus comandos frecuentes" }).waitFor();
    assert.equal(
      await panel.locator("p").textContent(),
      "Por ejemplo, sudo systemctl restart nginx o docker compose logs -f --tail 200. Luego los ejecutas desde el panel de la terminal o con la paleta de comandos.",
    );
    assert.deepEqual(await panel.locator("code").allTextContents(), ["sudo systemctl restart nginx", "docker compose logs -f --tail 200"]);
    await panel.getByRole("button", { name: "Crear snippet" }).click();

    const form = editor(page, "Nuevo snippet");
    const name = form.getByLabel("Nombre");
    const command = form.getByLabel("Comando");
    assert.equal(await name.evaluate((el) => el === document.activeElement), true);
    assert.deepEqual(
      await command.evaluate((el) => [el.rows, el.spellcheck, el.placeholder, el.classList.contains("mono")]),
      [8, false, "sudo systemctl restart nginx", true],
    );
    assert.equal(await name.getAttribute("placeholder"), "Reiniciar nginx");
    await form.getByText("Varias líneas se envían tal cual, una tras otra. «Ejecutar» añade Enter al final.").waitFor();
    assert.equal(await form.getByRole("button", { name: "Eliminar" }).count(), 0);

    await command.fill("uptime\nfree -m");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });
    assert.deepEqual(await commandArgs(page, "snippet_save"), [{ input: { name: "", command: "uptime\nfree -m" } }]);
    assert.deepEqual(await cardNames(page), ["uptime"]);
    assert.equal(await calls(page, "snippets_list"), 2);
    await page.close();
  });

  it("editing keeps the id; a refused save keeps the editor open with the message as it came", async () => {
    const failures = [
      { code: "other", message: "base de datos bloqueada" },
      "missing field `command`", // the shell's own plain-text refusal
    ];
    const page = await openSnippets({ setup: withStore({ snippets: library, failures: { snippet_save: [...failures] } }) });
    await card(page, "Reinicio").locator(".snip-main").click();
    const form = editor(page, "Editar snippet");
    assert.equal(await form.getByLabel("Nombre").inputValue(), "Reinicio");
    assert.equal(await form.getByLabel("Comando").inputValue(), "sudo systemctl restart nginx");

    await form.getByLabel("Nombre").fill("Reiniciar nginx");
    for (const expected of ["base de datos bloqueada", "missing field `command`"]) {
      await form.getByLabel("Nombre").press("Enter");
      await form.getByRole("alert").filter({ hasText: expected }).waitFor();
      assert.equal(await form.getByRole("alert").textContent(), expected);
    }
    await form.getByLabel("Comando").fill("  \n ");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.getByRole("alert").filter({ hasText: "El snippet necesita un comando" }).waitFor();

    await form.getByLabel("Comando").fill("sudo systemctl reload nginx");
    await form.getByRole("button", { name: "Guardar" }).click();
    await form.waitFor({ state: "detached" });
    const saves = await commandArgs(page, "snippet_save");
    assert.equal(saves.length, 4);
    assert.deepEqual(saves.at(-1), { input: { id: "n3", name: "Reiniciar nginx", command: "sudo systemctl reload nginx" } });
    // Only the successful save read the lists again.
    assert.equal(await calls(page, "snippets_list"), 2);
    assert.match(await card(page, "Reiniciar nginx").innerText(), /sudo systemctl reload nginx/);
    await page.close();
  });

  it("delete asks first; a refused delete keeps the editor open with its message", async () => {
    const page = await openSnippets({
      setup: withStore({ snippets: library, failures: { snippet_delete: [{ code: "other", message: "disco lleno" }] } }),
    });
    await card(page, "Logs web").locator(".snip-main").click();
    const form = editor(page, "Editar snippet");
    const dialog = page.getByRole("dialog", { name: "Eliminar «Logs web»" });

    for (const answer of ["Cancelar", "Eliminar"]) {
      await form.getByRole("button", { name: "Eliminar" }).click();
      assert.match(await dialog.textContent(), /El snippet se borrará de este equipo\./);
      assert.equal(await dialog.getByRole("button", { name: "Eliminar" }).getAttribute("class"), "btn btn-danger");
      await dialog.getByRole("button", { name: answer }).click();
      await dialog.waitFor({ state: "detached" });
    }
    await form.getByRole("alert").filter({ hasText: "disco lleno" }).waitFor();
    assert.equal(await calls(page, "snippets_list"), 1);

    await form.getByRole("button", { name: "Eliminar" }).click();
    await dialog.getByRole("button", { name: "Eliminar" }).click();
    await form.waitFor({ state: "detached" });
    assert.deepEqual(await commandArgs(page, "snippet_delete"), [{ id: "n2" }, { id: "n2" }]);
    assert.deepEqual(await cardNames(page), ["Espacio en disco", "Reinicio"]);
    assert.equal(await calls(page, "snippets_list"), 2);
    await page.close();
  });

  it("screenshots: the grid and the editor (dark)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    const shots = [
      ...library,
      snippet("n4", "Backup de la base", "pg_dump -Fc -h localhost -U app app_production > /var/backups/app-$(date +%F).dump && ls -lh /var/backups | tail -n 3"),
      snippet("n5", "Varias líneas", "cd /srv/app\ngit pull --ff-only\nnpm ci\nsudo systemctl restart app"),
    ];
    const page = await openSnippets({ setup: [...withStore({ snippets: shots }), localSessions] });
    await page.keyboard.press("Control+Shift+KeyT");
    await waitForStatuses(page, ["connected"]);
    await page.getByRole("tab", { name: "Inicio" }).click();
    await page.evaluate(() => document.fonts.ready);
    await cards(page).nth(1).hover();
    await page.screenshot({ path: path.join(outputDir, "snippets-dark.png") });
    await card(page, "Varias líneas").locator(".snip-main").click();
    await editor(page, "Editar snippet").getByLabel("Comando").fill("   ");
    await editor(page, "Editar snippet").getByRole("button", { name: "Guardar" }).click();
    await editor(page, "Editar snippet").getByRole("alert").waitFor();
    await page.screenshot({ path: path.join(outputDir, "snippet-editor-dark.png") });
    await page.close();

    const empty = await openSnippets({ setup: withStore({ snippets: [] }) });
    await empty.getByRole("heading", { name: "Guarda tus comandos frecuentes" }).waitFor();
    await empty.screenshot({ path: path.join(outputDir, "snippets-empty-dark.png") });
    assert.deepEqual(empty.errors, []);
    await empty.close();
  });
});
