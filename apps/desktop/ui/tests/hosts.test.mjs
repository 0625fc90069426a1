import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { hostRecord as host } from "./support/fixtures.mjs";
import { openPage } from "./support/browser.mjs";

const hosts = [
  host("h1", "Ávila", { group: "prod", os: "ubuntu", lastUsedAt: 300 }),
  host("h2", "beta", { group: "prod", os: "rhel" }),
  host("h3", "alfa", { os: "plan9", lastUsedAt: 100 }),
  host("h4", "Zeta", { group: "staging", lastUsedAt: 500, port: 2222, auth: { kind: "agent" } }),
  host("h5", "casa"),
];

const section = (page, name) => page.getByRole("region", { name });
const hostLabels = (page, name) => section(page, name).locator(".host-label-text").allTextContents();
const quickBar = (page) => page.getByLabel("Buscar hosts o conectar");

describe("hosts screen", () => {
  it("groups hosts, opens a group, and connects the only host of a group with Enter", async () => {
    const page = await openPage({ data: { hosts_list: hosts } });
    const groups = section(page, "Grupos");
    await groups.waitFor();
    assert.deepEqual(await groups.locator(".group-card").allInnerTexts(), ["prod\n2 hosts", "staging\n1 host"]);
    assert.deepEqual(await hostLabels(page, "Sin grupo"), ["alfa", "casa"]);
    assert.match(await section(page, "Sin grupo").getByRole("heading").textContent(), /^Sin grupo 2$/);

    await groups.getByRole("button", { name: /prod/ }).click();
    const crumbs = page.getByRole("navigation", { name: "Ruta" });
    assert.equal(await crumbs.innerText(), "Hosts\nprod");
    assert.deepEqual(await hostLabels(page, "prod"), ["Ávila", "beta"]);
    assert.equal(await section(page, "Grupos").count(), 0);

    await crumbs.getByRole("button", { name: "Hosts" }).click();
    await page.getByRole("button", { name: /staging/ }).click();
    await quickBar(page).press("Enter");
    await page.getByRole("tab", { name: /Zeta/ }).waitFor();
    await page.waitForFunction(() => window.__keloMock.commands("session_open_ssh").length === 1);
    assert.deepEqual(await page.evaluate(() => window.__keloMock.commands("session_open_ssh")[0].args.request), { hostId: "h4" });

    // Back home, the screen kept its open group.
    await page.getByRole("tab", { name: "Inicio" }).click();
    assert.deepEqual(await hostLabels(page, "staging"), ["Zeta"]);
    await page.close();
  });

  it("searches labels, addresses, users, groups and OS ids; a quick target filters nothing", async () => {
    const page = await openPage({ data: { hosts_list: hosts } });
    await section(page, "Grupos").waitFor();
    const cases = [
      ["rhel", ["beta"]],
      ["STAGING", ["Zeta"]],
      ["h3.lan", ["alfa"]],
      ["deploy", ["alfa", "Ávila", "beta", "casa", "Zeta"]],
    ];
    for (const [query, labels] of cases) {
      await quickBar(page).fill(query);
      assert.deepEqual(await hostLabels(page, "Resultados"), labels, query);
    }

    await quickBar(page).fill("Red Hat");
    await page.getByText("Ningún host coincide con «Red Hat».").waitFor();
    assert.match(await section(page, "Resultados").getByRole("heading").textContent(), /^Resultados 0$/);

    await quickBar(page).fill("   ");
    await section(page, "Grupos").waitFor();

    for (const query of ["ssh root@x:70000", "root@x:0"]) {
      await quickBar(page).fill(query);
      await page.getByText(`Ningún host coincide con «${query}».`).waitFor();
    }

    await quickBar(page).fill(" ssh usuario@servidor:2222 ");
    assert.deepEqual(await hostLabels(page, "Sin grupo"), ["alfa", "casa"]);
    assert.equal(await page.getByText(/Ningún host coincide/).count(), 0);
    const connect = page.getByRole("button", { name: "Conectar a usuario@servidor:2222" });
    await connect.waitFor();
    await quickBar(page).press("Enter");
    await page.getByRole("tab", { name: /usuario@servidor:2222/ }).waitFor();
    await page.close();
  });

  it("sorts by name (Spanish, accents ignored) or by recent use; the list view shows group and last use", async () => {
    const page = await openPage({ data: { hosts_list: hosts } });
    await quickBar(page).fill("lan");
    assert.deepEqual(await hostLabels(page, "Resultados"), ["alfa", "Ávila", "beta", "casa", "Zeta"]);

    await page.getByLabel("Ordenar").selectOption("recent");
    assert.deepEqual(await hostLabels(page, "Resultados"), ["Zeta", "Ávila", "alfa", "beta", "casa"]);
    await page.getByRole("radio", { name: "Lista" }).click();
    const rows = section(page, "Resultados").locator(".host-row");
    assert.equal(await rows.count(), 5);
    assert.match(await rows.nth(0).innerText(), /Zeta\ndeploy@h4\.lan:2222\nstaging\n/);
    assert.match(await rows.nth(3).innerText(), /beta\ndeploy@h2\.lan\nprod\nNunca/);
    assert.match(await rows.nth(4).innerText(), /casa\ndeploy@h5\.lan\n—\nNunca/);

    const saved = await page.evaluate(() => window.__keloMock.commands("settings_set").map((c) => c.args.value));
    assert.deepEqual(saved.map((v) => [v.hostsSort, v.hostsView]), [["recent", "grid"], ["recent", "list"]]);
    await page.close();
  });

  it("OS badges and card tooltips; the connected light", async () => {
    const page = await openPage({
      data: { hosts_list: hosts },
      setup: () => window.__keloMock.on("session_open_ssh", () => ({ sessionId: "x1", os: "ubuntu" })),
    });
    await quickBar(page).fill("lan");
    const card = (label) => section(page, "Resultados").locator(".host-card").filter({ hasText: label });
    const badge = async (label) => card(label).locator(".os-icon").evaluate((el) => ({
      title: el.title, color: getComputedStyle(el).getPropertyValue("--os-color"), logo: el.querySelector("svg path")?.getAttribute("d")?.length > 40,
    }));
    assert.deepEqual(await badge("Ávila"), { title: "Ubuntu", color: "#E95420", logo: true });
    // Unknown id: the id as tooltip, the group's (here none) colour, the terminal icon.
    assert.deepEqual(await badge("alfa"), { title: "plan9", color: "#8E979C", logo: false });
    assert.deepEqual(await badge("casa"), { title: "Sistema desconocido", color: "#8E979C", logo: false });
    assert.equal(await card("Ávila").locator(".host-main").getAttribute("title"), "Conectar a Ávila · Ubuntu · contraseña");
    assert.equal(await card("casa").locator(".host-main").getAttribute("title"), "Conectar a casa · contraseña");
    assert.match(await card("Zeta").innerText(), /deploy@h4\.lan:2222 · ssh-agent/);

    await card("Ávila").locator(".host-main").click();
    await page.getByRole("tab", { name: "Inicio" }).click();
    await card("Ávila").getByRole("img", { name: "conectado" }).waitFor();
    assert.equal(await page.locator(".hosts-screen").getByRole("img", { name: "conectado" }).count(), 1);
    await page.close();
  });

  it("a hovered card's actions cover neither its label nor its target", async () => {
    const e2e = host("h9", "local", { username: "kelo_e2e", hostname: "127.0.0.1", port: 40022 });
    // The window as the window tests open it, and a narrow one where a card is at its smallest.
    for (const viewport of [{ width: 1240, height: 780 }, { width: 900, height: 700 }]) {
      const page = await openPage({ data: { hosts_list: [e2e, ...hosts] }, viewport });
      const card = page.locator(".host-card").filter({ hasText: "kelo_e2e" });
      await card.hover();
      await card.locator(".host-actions").waitFor({ state: "visible" });
      const boxes = await card.evaluate((el) => {
        const rect = (sel) => el.querySelector(sel).getBoundingClientRect();
        const text = (sel) => {
          const range = document.createRange();
          range.selectNodeContents(el.querySelector(sel));
          return range.getBoundingClientRect();
        };
        return { actions: rect(".host-actions"), label: text(".host-label-text"), target: text(".host-target") };
      });
      const overlaps = (a, b) => a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
      assert.equal(overlaps(boxes.actions, boxes.label), false, `label at ${viewport.width}`);
      assert.equal(overlaps(boxes.actions, boxes.target), false, `target at ${viewport.width}`);
      await page.close();
    }
  });

  it("host menu: duplicate, delete after confirmation, failures as error notices", async () => {
    const page = await openPage({
      data: { hosts_list: hosts },
      setup: () => {
        window.__keloMock.on("host_duplicate", ({ id }) => ({ id: "copy", label: `${id} (copia)` }));
        let deletes = 0;
        window.__keloMock.on("host_delete", () => (++deletes === 2 ? Promise.reject({ code: "other", message: "Base de datos bloqueada" }) : null));
      },
    });
    const card = page.locator(".host-card").filter({ hasText: "casa" });
    await card.click({ button: "right" });
    const menu = page.getByRole("menu");
    assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), [
      "Conectar", "Abrir SFTP", "Editar", "Duplicar", "Instalar llave del Keychain…", "Eliminar",
    ]);
    assert.equal(await menu.getByRole("menuitem", { name: "Instalar llave del Keychain…" }).isDisabled(), true);
    await menu.getByRole("menuitem", { name: "Duplicar" }).click();
    await page.getByRole("status").filter({ hasText: "Creado h5 (copia)." }).waitFor();
    const lists = () => page.evaluate(() => window.__keloMock.commands("hosts_list").length);
    assert.equal(await lists(), 2);

    for (const confirmWith of ["Cancelar", "Eliminar", "Eliminar"]) {
      await card.hover();
      await card.getByRole("button", { name: "Más acciones para casa" }).click();
      await page.getByRole("menuitem", { name: "Eliminar" }).click();
      const dialog = page.getByRole("dialog", { name: "Eliminar casa" });
      assert.match(await dialog.textContent(), /Se borrarán el host, sus túneles y las credenciales guardadas en el llavero\./);
      await dialog.getByRole("button", { name: confirmWith }).click();
      await dialog.waitFor({ state: "detached" });
    }
    await page.getByRole("status").filter({ hasText: "Base de datos bloqueada" }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__keloMock.commands("host_delete").map((c) => c.args.id)), ["h5", "h5"]);
    // Reloaded after the duplicate and the successful delete only.
    assert.equal(await lists(), 3);
    await page.close();
  });

  it("a library of thousands builds only the cards in view; the last one is reached, hovered, kept focused and found", async () => {
    const many = Array.from({ length: 3000 }, (_, i) => host(`i${i}`, `srv-${String(i + 1).padStart(4, "0")}`, { group: "ssh_config" }));
    const page = await openPage({ data: { hosts_list: [...hosts, ...many] } });
    await page.getByRole("region", { name: "Grupos" }).getByRole("button", { name: /ssh_config/ }).click();
    const group = section(page, "ssh_config");
    assert.match(await group.getByRole("heading").textContent(), /^ssh_config 3000$/);
    const body = page.locator(".hosts-body");
    // The cards the screen shows whole, and how many were built.
    const view = () => body.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const cards = [...el.querySelectorAll(".host-card")];
      const seen = cards.filter((c) => c.getBoundingClientRect().top >= box.top && c.getBoundingClientRect().bottom <= box.bottom + 0.5);
      return { built: cards.length, first: seen[0]?.querySelector(".host-label-text").textContent, last: seen.at(-1)?.querySelector(".host-label-text").textContent };
    });
    const lastCard = group.locator(".host-card").filter({ hasText: "srv-3000" });

    for (const view_ of ["Cuadrícula", "Lista"]) {
      await page.getByRole("radio", { name: view_ }).click();
      await body.evaluate((el) => el.scrollTo(0, 0));
      let seen = await view();
      assert.ok(seen.built > 0 && seen.built < 200, `${view_}: ${seen.built} cards built of 3,000`);
      assert.equal(seen.first, "srv-0001", view_);
      await body.evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await lastCard.waitFor();
      await page.waitForFunction((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1, await body.elementHandle());
      seen = await view();
      assert.equal(seen.last, "srv-3000", view_);
      assert.ok(seen.built < 200, `${view_}: ${seen.built} cards built at the end`);
    }

    // The last card's actions show under the pointer and open its menu.
    await lastCard.hover();
    await lastCard.getByRole("button", { name: "Más acciones para srv-3000" }).click();
    await page.getByRole("menu").waitFor();
    await page.keyboard.press("Escape");

    // A focused card stays built while the screen scrolls away, and Enter connects it.
    await lastCard.locator(".host-main").focus();
    await body.evaluate((el) => el.scrollTo(0, 0));
    await page.waitForFunction(() => document.querySelector(".hosts-body .host-label-text")?.textContent === "srv-0001");
    assert.equal(await page.evaluate(() => document.activeElement?.closest(".host-card")?.querySelector(".host-label-text").textContent), "srv-3000");
    await page.keyboard.press("Enter");
    await page.getByRole("tab", { name: /srv-3000/ }).waitFor();

    await page.getByRole("tab", { name: "Inicio" }).click();
    await quickBar(page).fill("SRV-2999");
    assert.deepEqual(await hostLabels(page, "Resultados"), ["srv-2999"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("empty library and import summaries", async () => {
    const page = await openPage({
      setup: () => {
        const summaries = [{ imported: 0, skipped: 0 }, { imported: 1, skipped: 1 }, { imported: 3, skipped: 0 }, { imported: 0, skipped: 2 }];
        let n = 0;
        window.__keloMock.on("hosts_import_ssh_config", () => summaries[n++]);
      },
    });
    await page.getByRole("heading", { name: "Tu primer servidor está a un clic" }).waitFor();
    const texts = [];
    await page.getByRole("button", { name: "Importar ~/.ssh/config" }).click();
    for (let i = 0; i < 3; i++) {
      texts.push(await page.getByRole("status").textContent());
      await page.getByRole("button", { name: "Más formas de añadir hosts" }).click();
      await page.getByRole("menuitem", { name: "Importar ~/.ssh/config" }).click();
      await page.waitForFunction((n) => window.__keloMock.commands("hosts_import_ssh_config").length === n, i + 2);
    }
    texts.push(await page.getByRole("status").textContent());
    assert.deepEqual(texts, [
      "No hay hosts nuevos en ~/.ssh/config.",
      "Importados 1 host de ~/.ssh/config; 1 ya existían.",
      "Importados 3 hosts de ~/.ssh/config.",
      "No hay hosts nuevos en ~/.ssh/config (2 ya existían).",
    ]);

    await page.getByRole("button", { name: "Más formas de añadir hosts" }).click();
    await page.getByRole("menuitem", { name: "Conectar sin guardar…" }).click();
    assert.equal(await quickBar(page).evaluate((el) => el === document.activeElement), true);
    await page.close();
  });
});
