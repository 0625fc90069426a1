import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage, outputDir } from "./support/browser.mjs";
import { hostRecord as host } from "./support/fixtures.mjs";
import { commandArgs } from "./support/terminal-helpers.mjs";

const join = (dir, name) => (dir.endsWith("/") ? dir + name : `${dir}/${name}`);
const file = (dir, name, size = 0, extra = {}) =>
  ({ name, path: join(dir, name), isDir: false, isSymlink: false, size, modified: null, permissions: null, ...extra });
const folder = (dir, name, extra = {}) => file(dir, name, 4096, { isDir: true, permissions: "rwxr-xr-x", ...extra });

// 14 March 2024 09:12:00 UTC, shown in Madrid's winter time.
const MARCH_14 = 1710407520;

const localTree = {
  "/": [folder("/", "home")],
  "/home": [folder("/home", "ana")],
  "/home/ana": [
    folder("/home/ana", "Documentos"),
    folder("/home/ana", "fotos"),
    file("/home/ana", "informe.pdf", 1536, { modified: MARCH_14, permissions: "rw-r--r--" }),
    file("/home/ana", "notas.txt", 812, { modified: MARCH_14 }),
    file("/home/ana", "presupuesto.xlsx", 5242880, { permissions: "rw-------" }),
    file("/home/ana", "script.sh", 2210, { permissions: "rwxr-xr-x" }),
  ],
  "/home/ana/Documentos": [],
  "/home/ana/fotos": [file("/home/ana/fotos", "playa.jpg", 3145728)],
};

const remoteTree = {
  "/": [folder("/", "home"), folder("/", "srv")],
  "/srv": [],
  "/home": [folder("/home", "ana")],
  "/home/ana": [
    folder("/home/ana", "app"),
    folder("/home/ana", "logs"),
    file("/home/ana", ".profile", 807, { modified: MARCH_14, permissions: "rw-r--r--" }),
    file("/home/ana", "backup.tar.gz", 1288490188, { permissions: "rw-r-----" }),
    file("/home/ana", "notas.txt", 100),
  ],
  "/home/ana/app": [file("/home/ana/app", "server.js", 4200)],
  "/home/ana/logs": [],
};

/**
 * A back end with the two file trees kept in the page; listings, folders, renames, removals and
 * copies change them the way the real commands change a disk. Config: local and remote trees
 * ({folder: [entries]}), home (the local home, or an error thrown), opens (the answers of
 * sftp_open in turn: an SftpOpened, or an error thrown), failures ({command: [error or null per
 * call]}), hold (commands that wait in window.__held until the test calls go(), or go(error);
 * window.__holding is that set of names, for a test to change later).
 */
function sftpBackEnd(cfg) {
  const mock = window.__keloMock;
  const trees = { local: cfg.local, remote: cfg.remote };
  const opens = cfg.opens ?? [{ sftpId: "sf1", home: "/home/ana" }];
  const sessions = new Set();
  let opened = 0;
  window.__held = [];
  window.__holding = new Set(cfg.hold ?? []);

  const parentOf = (p) => p.slice(0, p.lastIndexOf("/")) || "/";
  const nameOf = (p) => p.slice(p.lastIndexOf("/") + 1);
  const join = (dir, name) => (dir.endsWith("/") ? dir + name : `${dir}/${name}`);
  const key = (e) => `${e.isDir ? 0 : 1}${e.name.toLowerCase()}`;
  const place = (side, dir, entry) => {
    const list = trees[side][dir];
    if (!list) return;
    const at = list.findIndex((e) => e.name === entry.name);
    if (at >= 0) list.splice(at, 1);
    list.push({ ...entry, path: join(dir, entry.name) });
    list.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  };
  const take = (side, p) => {
    const list = trees[side][parentOf(p)] ?? [];
    const at = list.findIndex((e) => e.path === p);
    return at >= 0 ? list.splice(at, 1)[0] : undefined;
  };
  const find = (side, p) => (trees[side][parentOf(p)] ?? []).find((e) => e.path === p);
  const read = (side, p) => {
    if (!trees[side][p]) throw { code: "files", message: `no se pudo abrir ${p}: No such file` };
    return structuredClone(trees[side][p]);
  };
  const session = (id) => {
    if (!sessions.has(id)) throw { code: "closed", message: "La sesión SFTP ya no está abierta" };
  };
  const on = (cmd, fn) =>
    mock.on(cmd, async (args) => {
      if (window.__holding.has(cmd)) {
        const outcome = await new Promise((go) => window.__held.push({ cmd, args, go }));
        if (outcome) throw outcome;
      }
      const failure = cfg.failures?.[cmd]?.shift();
      if (failure) throw failure;
      return fn(args);
    });

  on("sftp_open", () => {
    const answer = opens[Math.min(opened++, opens.length - 1)];
    if (!answer.sftpId) throw answer;
    sessions.add(answer.sftpId);
    return answer;
  });
  mock.on("sftp_close", ({ id }) => (sessions.delete(id), null));
  mock.on("local_home", () => {
    if (typeof cfg.home === "object") throw cfg.home;
    return cfg.home ?? "/home/ana";
  });
  mock.on("local_parent", ({ path }) => (path === "/" ? null : parentOf(path.replace(/\/+$/, ""))));
  mock.on("local_join", ({ dir, name }) => join(dir, name));
  on("sftp_list", ({ id, path }) => (session(id), read("remote", path)));
  on("local_list", ({ path }) => read("local", path));

  const mkdir = (side, p) => {
    trees[side][p] = [];
    place(side, parentOf(p), { name: nameOf(p), isDir: true, isSymlink: false, size: 4096, modified: null, permissions: "rwxr-xr-x" });
    return null;
  };
  const rename = (side, from, to) => {
    const entry = take(side, from);
    if (entry) place(side, parentOf(to), { ...entry, name: nameOf(to) });
    return null;
  };
  const copy = (from, to, source, dir) => {
    const entry = find(from, source);
    place(to, dir, entry);
    return join(dir, entry.name);
  };
  on("sftp_mkdir", ({ id, path }) => (session(id), mkdir("remote", path)));
  on("local_mkdir", ({ path }) => mkdir("local", path));
  on("sftp_rename", ({ id, from, to }) => (session(id), rename("remote", from, to)));
  on("local_rename", ({ from, to }) => rename("local", from, to));
  on("sftp_remove", ({ id, path }) => (session(id), take("remote", path), null));
  on("local_remove", ({ path }) => (take("local", path), null));
  on("sftp_upload", ({ id, local, remoteDir }) => (session(id), copy("local", "remote", local, remoteDir)));
  on("sftp_download", ({ id, remote, localDir }) => (session(id), copy("remote", "local", remote, localDir)));
}

const hosts = [host("h1", "web-01")];

/** Opens the hosts screen and an SFTP tab to web-01 from the host's menu. */
async function openSftp(config = {}, opts = {}) {
  const backEnd = { local: localTree, remote: remoteTree, ...config };
  const page = await openPage({
    timezoneId: "Europe/Madrid",
    ...opts,
    data: { hosts_list: hosts, ...opts.data },
    setup: [`(${sftpBackEnd})(${JSON.stringify(backEnd)})`, ...(opts.setup ?? [])],
  });
  await page.locator(".host-card").filter({ hasText: "web-01" }).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Abrir SFTP" }).click();
  return page;
}

const localPane = (page) => page.getByRole("region", { name: "Este equipo" });
const remotePane = (page) => page.getByRole("region", { name: "web-01" });
const row = (pane, name) => pane.locator(".sftp-row").filter({ has: pane.page().locator(".sftp-name").getByText(name, { exact: true }) });
const names = (pane) => pane.locator(".sftp-name").allTextContents();
const selectedNames = (pane) => pane.locator(".sftp-row-selected .sftp-name").allTextContents();
const pathBar = (pane) => pane.getByLabel("Ruta");
const calls = (page, cmd) => page.evaluate((c) => window.__keloMock.commands(c).length, cmd);
const waitCalls = (page, cmd, n) => page.waitForFunction(([c, k]) => window.__keloMock.commands(c).length === k, [cmd, n]);
const tabLight = (page) => page.getByRole("tab", { name: /SFTP · web-01/ }).locator(".status-light");

/** Waits until the pane shows the folder, listed and not busy. */
async function waitListed(pane, folderPath) {
  await pane.page().waitForFunction(
    ([el, p]) => el.querySelector("input").value === p && el.querySelector("table").getAttribute("aria-busy") === "false",
    [await pane.elementHandle(), folderPath],
  );
}

async function openListed(config, opts) {
  const page = await openSftp(config, opts);
  await waitListed(localPane(page), "/home/ana");
  await waitListed(remotePane(page), "/home/ana");
  return page;
}

/** Each transfer line as the user reads it: status, direction icon, name, bar fill, sizes. */
const transferLines = (page) =>
  page.locator(".sftp-transfer").evaluateAll((lines) =>
    lines.map((li) => [
      li.className.replace("sftp-transfer sftp-transfer-", ""),
      li.querySelector(".sftp-transfer-name").textContent,
      li.querySelector(".sftp-bar-fill").style.width,
      li.querySelector(".sftp-transfer-meta").textContent,
    ]),
  );

const release = (page, outcome) => page.evaluate((o) => window.__held.shift().go(o), outcome ?? null);

/** Waits for the one held command and tells what it copies: [command, path]. */
async function nextHeld(page) {
  await page.waitForFunction(() => window.__held.length === 1);
  return page.evaluate(() => [window.__held[0].cmd, window.__held[0].args.local ?? window.__held[0].args.remote]);
}

/** The next held command must copy `path`; then it ends, failing with `outcome` when given. */
async function letThrough(page, cmd, path, outcome) {
  assert.deepEqual(await nextHeld(page), [cmd, path]);
  await release(page, outcome);
}
const progress = (page, index, msg) =>
  page.evaluate(([i, m]) => window.__keloMock.emit(window.__held[i].args.onProgress.__channel, m), [index, msg]);

async function selectRows(pane, ...rowNames) {
  await row(pane, rowNames[0]).click();
  for (const name of rowNames.slice(1)) await row(pane, name).click({ modifiers: ["Control"] });
}

describe("SFTP panel", () => {
  it("connects through the retry loop, lists both computers, and closes the session with the tab", async () => {
    const page = await openSftp();
    const remote = remotePane(page);
    const local = localPane(page);
    await waitListed(remote, "/home/ana");
    await waitListed(local, "/home/ana");
    assert.equal(await tabLight(page).getAttribute("aria-label"), "conectado");

    const [open] = await commandArgs(page, "sftp_open");
    assert.deepEqual(open.request, { hostId: "h1" });
    assert.equal(typeof open.onEvent.__channel, "number");
    assert.deepEqual(await commandArgs(page, "sftp_list"), [{ id: "sf1", path: "/home/ana" }]);
    assert.deepEqual(await commandArgs(page, "local_list"), [{ path: "/home/ana" }]);

    // Rows in the back end's order: name, size ("—" for folders), local time, permissions.
    const cells = (pane) => pane.locator(".sftp-row").evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(await cells(remote), [
      ["app", "—", "", "rwxr-xr-x"],
      ["logs", "—", "", "rwxr-xr-x"],
      [".profile", "807 B", "14 mar 2024, 10:12", "rw-r--r--"],
      ["backup.tar.gz", "1.2 GB", "", "rw-r-----"],
      ["notas.txt", "100 B", "", ""],
    ]);
    assert.deepEqual((await cells(local)).slice(2, 5), [
      ["informe.pdf", "1.5 KB", "14 mar 2024, 10:12", "rw-r--r--"],
      ["notas.txt", "812 B", "14 mar 2024, 10:12", ""],
      ["presupuesto.xlsx", "5.0 MB", "", "rw-------"],
    ]);
    assert.deepEqual(await remote.locator("th").allTextContents(), ["Nombre", "Tamaño", "Modificado", "Permisos"]);
    for (const [pane, button, tooltip] of [[remote, "Descargar", "Descargar a este equipo"], [local, "Subir", "Subir al servidor"]]) {
      const copy = pane.getByRole("button", { name: button, exact: true });
      assert.equal(await copy.getAttribute("title"), tooltip);
      assert.equal(await copy.isDisabled(), true, "nothing selected");
      for (const tool of ["Subir un nivel", "Recargar", "Nueva carpeta"]) {
        assert.equal(await pane.getByRole("button", { name: tool }).getAttribute("title"), tool);
      }
    }

    // Hidden behind the home view the tab lives on; closing it asks (connected) and ends the session.
    await page.getByRole("tab", { name: "Inicio" }).click();
    assert.equal(await remote.isVisible(), false);
    await page.getByRole("tab", { name: /SFTP · web-01/ }).click();
    assert.deepEqual(await names(remote), ["app", "logs", ".profile", "backup.tar.gz", "notas.txt"]);
    assert.equal(await calls(page, "sftp_open"), 1);
    await page.getByRole("button", { name: "Cerrar SFTP · web-01" }).click();
    await page.getByRole("dialog", { name: "Cerrar SFTP · web-01" }).getByRole("button", { name: "Cerrar" }).click();
    await waitCalls(page, "sftp_close", 1);
    assert.deepEqual(await commandArgs(page, "sftp_close"), [{ id: "sf1" }]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("a failed or cancelled connection leaves the remote pane disabled with the reason and a retry", async () => {
    const cases = [
      {
        name: "cancelled password",
        opens: [{ code: "needs_password", message: "Introduce la contraseña" }],
        answer: (page) => page.getByRole("dialog", { name: "Contraseña para web-01" }).getByRole("button", { name: "Cancelar" }).click(),
        shown: "Conexión cancelada.",
      },
      { name: "no SFTP", opens: [{ code: "files", message: "el servidor no ofrece SFTP: subsystem request failed" }], shown: "el servidor no ofrece SFTP: subsystem request failed" },
      { name: "plain text", opens: ["invalid args `request` for command `sftp_open`: missing field"], shown: "invalid args `request` for command `sftp_open`: missing field" },
    ];
    for (const c of cases) {
      const page = await openSftp({ opens: [...c.opens, { sftpId: "sf2", home: "/srv" }] });
      await c.answer?.(page);
      const remote = remotePane(page);
      const alert = remote.getByRole("alert");
      await alert.waitFor();
      assert.equal(await alert.textContent(), `${c.shown} Reintentar`, c.name);
      assert.equal(await tabLight(page).getAttribute("aria-label"), "desconectado", c.name);
      assert.equal(await remote.getByText("Carpeta vacía").count(), 0, c.name);
      for (const control of [remote.getByRole("button", { name: "Subir un nivel" }), remote.getByRole("button", { name: "Recargar" }),
        remote.getByRole("button", { name: "Nueva carpeta" }), remote.getByRole("button", { name: "Descargar" }), pathBar(remote)]) {
        assert.equal(await control.isDisabled(), true, c.name);
      }
      // The local side works on, but nothing can be sent without a session.
      const local = localPane(page);
      await waitListed(local, "/home/ana");
      await row(local, "notas.txt").click();
      assert.equal(await local.getByRole("button", { name: "Subir", exact: true }).isDisabled(), true);
      await row(local, "notas.txt").click({ button: "right" });
      assert.equal(await page.getByRole("menuitem", { name: "Subir al servidor" }).isDisabled(), true);
      await page.keyboard.press("Escape");
      await remote.dispatchEvent("drop", { dataTransfer: await page.evaluateHandle(() => {
        const dt = new DataTransfer();
        dt.setData("application/x-kelo-files", JSON.stringify({ from: "local", paths: ["/home/ana/notas.txt"] }));
        return dt;
      }) });

      await remote.getByRole("button", { name: "Reintentar" }).click();
      await waitListed(remote, "/srv");
      assert.equal(await remote.getByRole("alert").count(), 0);
      assert.equal(await remote.getByText("Carpeta vacía").count(), 1);
      assert.equal(await tabLight(page).getAttribute("aria-label"), "conectado");
      assert.deepEqual(await commandArgs(page, "sftp_list"), [{ id: "sf2", path: "/srv" }]);
      assert.equal(await calls(page, "sftp_upload"), 0);
      assert.deepEqual(page.errors, [], c.name);
      await page.close();
    }
  });

  it("a missing home folder leaves the local pane loading and reaches the global error hook", async () => {
    const page = await openSftp({ home: { code: "not_found", message: "No se encontró la carpeta personal" } });
    await waitListed(remotePane(page), "/home/ana");
    const local = localPane(page);
    assert.equal(await local.locator("table").getAttribute("aria-busy"), "true");
    assert.equal(await local.getByText("Carpeta vacía").count(), 0);
    assert.equal(await calls(page, "local_list"), 0);
    while (page.errors.length === 0) await page.waitForTimeout(20);
    assert.equal(page.errors.length, 1);
    await page.close();
  });

  it("navigates by double click, up a level, reload and the typed path; a failed listing keeps the rows", async () => {
    const page = await openListed({ remote: { ...remoteTree, "/home/ana/": [], srv: [] } });
    const remote = remotePane(page);
    const local = localPane(page);

    await row(remote, "app").dblclick();
    await waitListed(remote, "/home/ana/app");
    assert.deepEqual(await names(remote), ["server.js"]);
    // A double click on a file lists nothing.
    await row(remote, "server.js").dblclick();

    // Up a level on the server works on the path text.
    const ups = [
      ["/home/ana/", "/home"],
      ["/home", "/"],
      ["/", "/"],
      ["srv", "/"],
    ];
    for (const [typed, parent] of ups) {
      await pathBar(remote).fill(typed);
      await pathBar(remote).press("Enter");
      await waitListed(remote, typed);
      await remote.getByRole("button", { name: "Subir un nivel" }).click();
      await waitListed(remote, parent);
    }
    const listed = (await commandArgs(page, "sftp_list")).map((a) => a.path);
    assert.deepEqual(listed, ["/home/ana", "/home/ana/app", "/home/ana/", "/home", "/home", "/", "/", "/", "srv", "/"]);

    // Locally the back end finds the parent; at the top the pane stays where it is.
    await pathBar(local).fill("/home");
    await pathBar(local).press("Enter");
    await waitListed(local, "/home");
    for (const expected of ["/", "/"]) {
      await local.getByRole("button", { name: "Subir un nivel" }).click();
      await waitListed(local, expected);
    }
    assert.deepEqual((await commandArgs(page, "local_parent")).map((a) => a.path), ["/home", "/"]);
    assert.deepEqual((await commandArgs(page, "local_list")).map((a) => a.path), ["/home/ana", "/home", "/", "/"]);

    // A failed listing: the error above the previous rows, the typed text stays; reload clears it.
    await pathBar(remote).fill("/nope");
    await pathBar(remote).press("Enter");
    await remote.getByRole("alert").filter({ hasText: "no se pudo abrir /nope: No such file" }).waitFor();
    assert.deepEqual(await names(remote), ["home", "srv"]);
    assert.equal(await pathBar(remote).inputValue(), "/nope");
    await remote.getByRole("button", { name: "Recargar" }).click();
    await waitListed(remote, "/");
    assert.equal(await remote.getByRole("alert").count(), 0);
    assert.deepEqual((await commandArgs(page, "sftp_list")).slice(-2).map((a) => a.path), ["/nope", "/"]);

    // Typing without Enter changes nothing; a new listing puts its path back.
    await pathBar(remote).fill("/somewhere");
    await row(remote, "srv").dblclick();
    await waitListed(remote, "/srv");
    assert.equal(await remote.getByText("Carpeta vacía").count(), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("only the newest listing of a pane is shown when answers arrive out of order", async () => {
    const page = await openListed();
    const remote = remotePane(page);
    await page.evaluate(() => window.__holding.add("sftp_list"));
    await row(remote, "app").dblclick();
    await row(remote, "logs").dblclick();
    await page.waitForFunction(() => window.__held.length === 2);
    assert.equal(await remote.locator("table").getAttribute("aria-busy"), "true");
    await page.evaluate(() => window.__held.pop().go());
    await waitListed(remote, "/home/ana/logs");
    await release(page);
    await page.waitForTimeout(100);
    assert.equal(await pathBar(remote).inputValue(), "/home/ana/logs");
    assert.equal(await remote.getByText("Carpeta vacía").count(), 1);
    await page.close();
  });

  it("selection: a click picks one, Ctrl adds or removes; the header button counts and copies in order", async () => {
    const page = await openListed({ hold: ["sftp_upload"] });
    const local = localPane(page);
    const remote = remotePane(page);
    const upload = local.getByRole("button", { name: /^Subir( \(\d+\))?$/ });

    await row(local, "script.sh").click();
    await row(local, "informe.pdf").click({ modifiers: ["Control"] });
    await row(local, "presupuesto.xlsx").click({ modifiers: ["Control"] });
    await row(local, "fotos").click({ modifiers: ["Control"] });
    await row(local, "fotos").click({ modifiers: ["Control"] });
    assert.deepEqual(await selectedNames(local), ["informe.pdf", "presupuesto.xlsx", "script.sh"]);
    assert.equal(await upload.textContent(), "Subir (3)");
    await row(local, "notas.txt").click();
    assert.deepEqual([await selectedNames(local), await upload.textContent()], [["notas.txt"], "Subir"]);
    await selectRows(local, "script.sh", "informe.pdf", "presupuesto.xlsx");

    // Three copies, one after another, newest on top; the server listed once, after the last.
    const listsBefore = await calls(page, "sftp_list");
    await upload.click();
    assert.deepEqual(await nextHeld(page), ["sftp_upload", "/home/ana/informe.pdf"]);
    const [first] = await commandArgs(page, "sftp_upload");
    assert.deepEqual({ ...first, onProgress: typeof first.onProgress.__channel },
      { id: "sf1", local: "/home/ana/informe.pdf", remoteDir: "/home/ana", onProgress: "number" });
    const heading = page.getByRole("region", { name: "Transferencias" }).getByRole("heading");
    assert.equal(await heading.textContent(), "Transferencias · 1 en curso");
    assert.deepEqual(await transferLines(page), [["running", "informe.pdf", "0%", "0 B / 1.5 KB"]]);

    await progress(page, 0, { done: 1024, total: 1536 });
    await page.locator(".sftp-transfer-meta", { hasText: "1.0 KB / 1.5 KB" }).waitFor();
    await release(page);
    assert.deepEqual(await nextHeld(page), ["sftp_upload", "/home/ana/presupuesto.xlsx"]);
    await progress(page, 0, { done: 2621440, total: 5242880 });
    await page.locator(".sftp-transfer-meta", { hasText: "2.5 MB / 5.0 MB" }).waitFor();
    // A failed copy marks only its own line; the next one still runs.
    await release(page, { code: "files", message: "error escribiendo en el servidor: Failure" });
    assert.deepEqual(await nextHeld(page), ["sftp_upload", "/home/ana/script.sh"]);
    assert.equal(await calls(page, "sftp_list"), listsBefore);
    await release(page);
    await waitCalls(page, "sftp_list", listsBefore + 1);
    assert.deepEqual(await transferLines(page), [
      ["done", "script.sh", "100%", "2.2 KB"],
      ["error", "presupuesto.xlsx", "50%", "error escribiendo en el servidor: Failure"],
      ["done", "informe.pdf", "100%", "1.5 KB"],
    ]);
    assert.equal(await heading.textContent(), "Transferencias");
    await waitListed(remote, "/home/ana");
    assert.deepEqual(await names(remote), ["app", "logs", ".profile", "backup.tar.gz", "informe.pdf", "notas.txt", "script.sh"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("asks before a copy would replace a name in the destination; no copies nothing", async () => {
    const cases = [
      // [local rows to send, answer, question shown, uploads made]
      [["notas.txt"], "Cancelar", "Ya existe en el destino: notas.txt. Se sobrescribirá.", []],
      [["informe.pdf", "notas.txt"], "Cancelar", "Ya existe en el destino: notas.txt. Se sobrescribirá.", []],
      [["app"], "Reemplazar", "Ya existe en el destino: app. Se sobrescribirá.", ["/home/ana/app"]],
      // A folder named like a file of the server.
      [["backup.tar.gz", "script.sh"], "Reemplazar", "Ya existe en el destino: backup.tar.gz. Se sobrescribirá.", ["/home/ana/backup.tar.gz", "/home/ana/script.sh"]],
      [["informe.pdf", "script.sh"], null, null, ["/home/ana/informe.pdf", "/home/ana/script.sh"]],
    ];
    for (const [send, answer, question, uploads] of cases) {
      const local = { ...localTree, "/home/ana": [folder("/home/ana", "app"), folder("/home/ana", "backup.tar.gz"), ...localTree["/home/ana"]] };
      const page = await openListed({ local });
      const pane = localPane(page);
      await selectRows(pane, ...send);
      await pane.getByRole("button", { name: /^Subir( \(\d+\))?$/ }).click();
      if (answer !== null) {
        const dialog = page.getByRole("dialog", { name: "Reemplazar archivos" });
        assert.equal(await dialog.locator("p").textContent(), question);
        assert.equal(await dialog.getByRole("button", { name: "Reemplazar" }).getAttribute("class"), "btn btn-danger");
        await dialog.getByRole("button", { name: answer }).click();
      }
      await page.waitForTimeout(150);
      if (uploads.length > 0) await page.locator(".sftp-transfer-done").nth(uploads.length - 1).waitFor();
      assert.deepEqual((await commandArgs(page, "sftp_upload")).map((a) => a.local), uploads, send.join());
      assert.equal(await page.getByRole("region", { name: "Transferencias" }).count(), uploads.length > 0 ? 1 : 0);
      await page.close();
    }
  });

  it("a folder download starts at 0 and follows the back end's totals; the bar ends full", async () => {
    const page = await openListed({ hold: ["sftp_download"] });
    const remote = remotePane(page);
    await row(remote, "app").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Descargar" }).click();
    await nextHeld(page);
    const [call] = await commandArgs(page, "sftp_download");
    assert.deepEqual({ ...call, onProgress: typeof call.onProgress.__channel },
      { id: "sf1", remote: "/home/ana/app", isDir: true, localDir: "/home/ana", onProgress: "number" });
    assert.deepEqual(await transferLines(page), [["running", "app", "0%", "0 B / 0 B"]]);
    await progress(page, 0, { done: 1000, total: 4000 });
    await page.locator(".sftp-transfer-meta", { hasText: "1000 B / 3.9 KB" }).waitFor();
    assert.equal((await transferLines(page))[0][2], "25%");
    await release(page);
    await page.locator(".sftp-transfer-done").waitFor();
    assert.deepEqual(await transferLines(page), [["done", "app", "100%", "3.9 KB"]]);
    await waitListed(localPane(page), "/home/ana");
    assert.deepEqual((await names(localPane(page))).slice(0, 3), ["app", "Documentos", "fotos"]);
    await page.close();
  });

  it("drag and drop copies between the panes; the own pane and outside drops do nothing", async () => {
    const page = await openListed({ hold: ["sftp_upload", "sftp_download"] });
    const local = localPane(page);
    const remote = remotePane(page);

    // An unselected row drags alone, even with other rows selected.
    await selectRows(local, "script.sh", "informe.pdf");
    await row(local, "notas.txt").dragTo(local.locator(".sftp-table-wrap"));
    await row(local, "presupuesto.xlsx").dragTo(remote.locator(".sftp-table-wrap"));
    await letThrough(page, "sftp_upload", "/home/ana/presupuesto.xlsx");

    // A selected row drags the whole selection, copied in listing order.
    await row(local, "script.sh").dragTo(remote.locator(".sftp-pane-head"));
    await letThrough(page, "sftp_upload", "/home/ana/informe.pdf");
    await letThrough(page, "sftp_upload", "/home/ana/script.sh");

    // The other way: a download into the local folder.
    await row(remote, "backup.tar.gz").dragTo(local.locator(".sftp-table-wrap"));
    await letThrough(page, "sftp_download", "/home/ana/backup.tar.gz");
    await page.locator(".sftp-transfer-done").nth(3).waitFor();

    // Files from outside the page carry no data of ours: the drop is taken and ignored.
    const taken = await remote.evaluate((el) => {
      const dt = new DataTransfer();
      dt.items.add(new File(["x"], "fuera.txt"));
      const drop = new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true });
      el.dispatchEvent(drop);
      return drop.defaultPrevented;
    });
    assert.equal(taken, true);
    await page.waitForTimeout(100);
    assert.equal(await calls(page, "sftp_upload"), 3);
    assert.equal(await calls(page, "sftp_download"), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("the row menu acts on the row, or on the whole selection when the row is in it", async () => {
    const page = await openListed({ hold: ["sftp_upload"] });
    const local = localPane(page);
    const menuItems = async (pane, name) => {
      await row(pane, name).click({ button: "right" });
      const items = await page.getByRole("menuitem").allTextContents();
      await page.keyboard.press("Escape");
      return items;
    };
    const menus = [
      [local, "fotos", ["Abrir", "Subir al servidor", "Renombrar", "Eliminar"]],
      [local, "notas.txt", ["Subir al servidor", "Renombrar", "Eliminar"]],
      [remotePane(page), "logs", ["Abrir", "Descargar", "Renombrar", "Eliminar"]],
      [remotePane(page), "notas.txt", ["Descargar", "Renombrar", "Eliminar"]],
    ];
    for (const [pane, name, items] of menus) assert.deepEqual(await menuItems(pane, name), items, name);

    await selectRows(local, "script.sh", "informe.pdf");
    const sends = [
      ["presupuesto.xlsx", ["/home/ana/presupuesto.xlsx"]],
      ["script.sh", ["/home/ana/informe.pdf", "/home/ana/script.sh"]],
    ];
    for (const [name, paths] of sends) {
      await row(local, name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Subir al servidor" }).click();
      for (const p of paths) {
        await letThrough(page, "sftp_upload", p);
      }
    }
    // The selection is kept by the right click.
    assert.deepEqual(await selectedNames(local), ["informe.pdf", "script.sh"]);

    await row(local, "fotos").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Abrir" }).click();
    await waitListed(local, "/home/ana/fotos");
    assert.deepEqual(await names(local), ["playa.jpg"]);
    await page.close();
  });

  it("new folder and rename on both sides join the name to the pane's folder and list it again", async () => {
    const cases = [
      // [pane, folder shown, action, answer, command, arguments]
      ["remote", "/", "Nueva carpeta", "datos", "sftp_mkdir", { id: "sf1", path: "/datos" }],
      ["remote", "/srv", "Nueva carpeta", "datos", "sftp_mkdir", { id: "sf1", path: "/srv/datos" }],
      ["local", "/home/ana", "Nueva carpeta", "Proyectos", "local_mkdir", { path: "/home/ana/Proyectos" }],
      ["remote", "/home/ana", "Renombrar notas.txt", "apuntes.txt", "sftp_rename", { id: "sf1", from: "/home/ana/notas.txt", to: "/home/ana/apuntes.txt" }],
      ["local", "/home/ana", "Renombrar notas.txt", "apuntes.txt", "local_rename", { from: "/home/ana/notas.txt", to: "/home/ana/apuntes.txt" }],
    ];
    for (const [side, folderPath, action, answer, command, args] of cases) {
      const page = await openListed();
      const pane = side === "remote" ? remotePane(page) : localPane(page);
      await pathBar(pane).fill(folderPath);
      await pathBar(pane).press("Enter");
      await waitListed(pane, folderPath);
      const lists = await calls(page, side === "remote" ? "sftp_list" : "local_list");
      let dialog;
      if (action === "Nueva carpeta") {
        await pane.getByRole("button", { name: "Nueva carpeta" }).click();
        dialog = page.getByRole("dialog", { name: "Nueva carpeta" });
        assert.equal(await dialog.getByLabel("Nombre").inputValue(), "");
        await dialog.getByLabel("Nombre").fill(answer);
        await dialog.getByRole("button", { name: "Crear" }).click();
      } else {
        await row(pane, "notas.txt").click({ button: "right" });
        await page.getByRole("menuitem", { name: "Renombrar" }).click();
        dialog = page.getByRole("dialog", { name: action });
        assert.equal(await dialog.getByLabel("Nombre nuevo").inputValue(), "notas.txt");
        await dialog.getByLabel("Nombre nuevo").fill(answer);
        await dialog.getByRole("button", { name: "Renombrar" }).click();
      }
      await waitCalls(page, side === "remote" ? "sftp_list" : "local_list", lists + 1);
      await waitListed(pane, folderPath);
      assert.deepEqual(await commandArgs(page, command), [args], `${action} ${folderPath}`);
      assert.equal(await row(pane, answer).count(), 1);
      await page.close();
    }
  });

  it("rename to the same name or cancelled does nothing; failed changes show the back end's text", async () => {
    const page = await openListed({
      failures: {
        sftp_mkdir: [{ code: "files", message: "no se pudo crear /home/ana/logs: Failure" }],
        local_rename: [{ code: "files", message: "Permission denied (os error 13)" }],
      },
    });
    const rename = async (pane, name, answer) => {
      await row(pane, name).click({ button: "right" });
      await page.getByRole("menuitem", { name: "Renombrar" }).click();
      const dialog = page.getByRole("dialog", { name: `Renombrar ${name}` });
      if (answer === null) return dialog.getByRole("button", { name: "Cancelar" }).click();
      await dialog.getByLabel("Nombre nuevo").fill(answer);
      await dialog.getByRole("button", { name: "Renombrar" }).click();
    };
    await rename(remotePane(page), "notas.txt", null);
    await rename(remotePane(page), "notas.txt", "notas.txt");
    await page.waitForTimeout(100);
    assert.equal(await calls(page, "sftp_rename"), 0);

    await remotePane(page).getByRole("button", { name: "Nueva carpeta" }).click();
    await page.getByRole("dialog", { name: "Nueva carpeta" }).getByLabel("Nombre").fill("logs");
    await page.getByRole("button", { name: "Crear" }).click();
    const notice = page.getByRole("status");
    await notice.filter({ hasText: "no se pudo crear /home/ana/logs: Failure" }).waitFor();
    assert.equal(await notice.locator(".notice-dot-error").count(), 1);

    await rename(localPane(page), "script.sh", "run.sh");
    await notice.filter({ hasText: "Permission denied (os error 13)" }).waitFor();
    assert.equal(await row(localPane(page), "script.sh").count(), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("delete asks with the subject and the side; the first failure stops the rest; the pane is listed again", async () => {
    const cases = [
      {
        side: "remote", rows: ["notas.txt"], title: "Eliminar notas.txt",
        message: "Se borrará del servidor web-01, incluido el contenido de las carpetas. No se puede deshacer.",
        command: "sftp_remove", sent: [{ id: "sf1", path: "/home/ana/notas.txt", isDir: false }],
      },
      {
        side: "local", rows: ["fotos", "notas.txt"], title: "Eliminar 2 elementos",
        message: "Se borrará de este equipo, incluido el contenido de las carpetas. No se puede deshacer.",
        command: "local_remove", sent: [{ path: "/home/ana/fotos", isDir: true }, { path: "/home/ana/notas.txt", isDir: false }],
      },
      {
        side: "remote", rows: ["app", "logs", "notas.txt"], title: "Eliminar 3 elementos",
        message: "Se borrará del servidor web-01, incluido el contenido de las carpetas. No se puede deshacer.",
        command: "sftp_remove", failure: { code: "files", message: "no se pudo borrar /home/ana/logs: Permission denied" },
        sent: [{ id: "sf1", path: "/home/ana/app", isDir: true }, { id: "sf1", path: "/home/ana/logs", isDir: true }],
      },
    ];
    for (const c of cases) {
      const page = await openListed({ failures: { [c.command]: [null, c.failure ?? null] } });
      const pane = c.side === "remote" ? remotePane(page) : localPane(page);
      const listCommand = c.side === "remote" ? "sftp_list" : "local_list";
      await selectRows(pane, ...c.rows);
      const dialog = page.getByRole("dialog", { name: c.title });
      for (const answer of ["Cancelar", "Eliminar"]) {
        await row(pane, c.rows[0]).click({ button: "right" });
        await page.getByRole("menuitem", { name: "Eliminar" }).click();
        assert.equal(await dialog.locator("p").textContent(), c.message);
        await dialog.getByRole("button", { name: answer }).click();
        await dialog.waitFor({ state: "detached" });
      }
      await waitCalls(page, listCommand, 2);
      await waitListed(pane, "/home/ana");
      assert.deepEqual(await commandArgs(page, c.command), c.sent, c.title);
      if (c.failure) await page.getByRole("status").filter({ hasText: c.failure.message }).waitFor();
      for (const gone of c.rows.slice(0, c.failure ? 1 : undefined)) assert.equal(await row(pane, gone).count(), 0, gone);
      if (c.failure) assert.equal(await row(pane, "notas.txt").count(), 1);
      await page.close();
    }
  });

  it("a long folder builds only the rows in view; rows reached by scrolling select, drag, open and take the menu", async () => {
    // 4,000 folders, then 2,000 files, as the back end orders them; one folder of 3,000 more.
    const big = "/home/ana/big";
    const far = `${big}/d3990`;
    const numbered = (prefix, n) => Array.from({ length: n }, (_, i) => `${prefix}${String(i + 1).padStart(4, "0")}`);
    const remote = {
      ...remoteTree,
      "/home/ana": [folder("/home/ana", "big"), ...remoteTree["/home/ana"]],
      [big]: [...numbered("d", 4000).map((n) => folder(big, n)), ...numbered("f", 2000).map((n) => file(big, `${n}.log`, 2048, { modified: MARCH_14 }))],
      [far]: numbered("x", 3000).map((n) => file(far, n, 10)),
    };
    const page = await openListed({ remote, hold: ["sftp_download"] });
    const pane = remotePane(page);
    const wrap = pane.locator(".sftp-table-wrap");
    await row(pane, "big").dblclick();
    await waitListed(pane, big);

    const view = () => wrap.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const rows = [...el.querySelectorAll(".sftp-row")];
      // Only rows the pane's box shows, and the header's place in it.
      const seen = rows.filter((r) => {
        const b = r.getBoundingClientRect();
        return b.top >= box.top && b.bottom <= box.bottom + 0.5;
      });
      return {
        built: rows.length, headerAt: el.querySelector("th").getBoundingClientRect().top - box.top,
        first: seen[0]?.cells[0].textContent, last: seen.at(-1)?.cells[0].textContent, scrollTop: el.scrollTop,
      };
    });
    const scrollTo = async (where) => {
      await wrap.evaluate((el, w) => el.scrollTo(0, w === "end" ? el.scrollHeight : w), where);
      // The rows follow the scroll on the next frames.
      await page.waitForFunction(([el, w]) => {
        const box = el.getBoundingClientRect();
        const last = [...el.querySelectorAll(".sftp-row")].at(-1)?.getBoundingClientRect();
        return last && (w === "end" ? Math.abs(last.bottom - box.bottom) < 1 : last.bottom > box.bottom);
      }, [await wrap.elementHandle(), where]);
    };

    let shown = await view();
    assert.ok(shown.built > 0 && shown.built < 100, `${shown.built} rows built of 6,000`);
    assert.deepEqual([shown.first, shown.headerAt], ["d0001", 0]);
    await scrollTo("end");
    shown = await view();
    assert.ok(shown.built < 100, `${shown.built} rows built at the end`);
    assert.deepEqual([shown.last, shown.headerAt], ["f2000.log", 0], "the last entry under the sticky header");
    assert.deepEqual(await row(pane, "f2000.log").evaluate((r) => [...r.cells].map((c) => c.textContent)),
      ["f2000.log", "2.0 KB", "14 mar 2024, 10:12", ""]);

    // A selection made down here survives scrolling away and back.
    await row(pane, "f1990.log").click();
    await row(pane, "f1995.log").click({ modifiers: ["Control"] });
    await row(pane, "f1998.log").click({ modifiers: ["Control"] });
    await row(pane, "f1998.log").click({ modifiers: ["Control"] });
    await scrollTo(0);
    assert.deepEqual(await selectedNames(pane), []);
    assert.equal(await pane.getByRole("button", { name: /^Descargar/ }).textContent(), "Descargar (2)");
    await scrollTo("end");
    assert.deepEqual(await selectedNames(pane), ["f1990.log", "f1995.log"]);

    // The row menu acts on the selection; dragging a selected row carries all of it.
    await row(pane, "f1995.log").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Eliminar" }).click();
    const dialog = page.getByRole("dialog", { name: "Eliminar 2 elementos" });
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    await dialog.waitFor({ state: "detached" });
    await row(pane, "f1995.log").dragTo(localPane(page).locator(".sftp-table-wrap"));
    await letThrough(page, "sftp_download", `${big}/f1990.log`);
    await letThrough(page, "sftp_download", `${big}/f1995.log`);
    await page.locator(".sftp-transfer-done").nth(1).waitFor();

    // A folder far down opens with a double click, and its listing starts at the top.
    await wrap.evaluate((el) => el.scrollTo(0, 3985 * 30));
    await row(pane, "d3990").waitFor();
    await row(pane, "d3990").dblclick();
    await waitListed(pane, far);
    await page.waitForFunction((el) => el.querySelector(".sftp-row")?.cells[0].textContent === "x0001", await wrap.elementHandle());
    shown = await view();
    assert.deepEqual([shown.scrollTop, shown.first], [0, "x0001"]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("keeps the 30 newest transfers; clearing leaves only the running ones", async () => {
    const many = Array.from({ length: 31 }, (_, i) => file("/home/ana", `f${String(i + 1).padStart(2, "0")}.log`, 10));
    const page = await openListed({ local: { ...localTree, "/home/ana": many } });
    const local = localPane(page);
    await page.evaluate(() => window.__keloMock.on("sftp_upload", (a) => (a.local.endsWith("f31.log") ? new Promise((go) => (window.__last = go)) : "ok")));
    await selectRows(local, ...many.map((f) => f.name));
    await local.getByRole("button", { name: "Subir (31)" }).click();
    await page.waitForFunction(() => window.__last !== undefined);
    const lines = await transferLines(page);
    assert.equal(lines.length, 30);
    assert.deepEqual(lines[0], ["running", "f31.log", "0%", "0 B / 10 B"]);
    assert.deepEqual(lines.at(-1).slice(0, 2), ["done", "f02.log"]);

    await page.getByRole("button", { name: "Limpiar terminadas" }).click();
    assert.deepEqual(await transferLines(page), [["running", "f31.log", "0%", "0 B / 10 B"]]);
    await page.evaluate(() => window.__last("ok"));
    await page.locator(".sftp-transfer-done").waitFor();
    await page.getByRole("button", { name: "Limpiar terminadas" }).click();
    assert.equal(await page.getByRole("region", { name: "Transferencias" }).count(), 0);
    await page.close();
  });

  it("closing the tab during a copy ends the session at once; the running copy ends quietly, the rest is dropped", async () => {
    const page = await openListed({ hold: ["sftp_upload"] }, { data: { settings_get: { confirmClose: false } } });
    await selectRows(localPane(page), "script.sh", "informe.pdf");
    await row(localPane(page), "script.sh").dragTo(remotePane(page).locator(".sftp-table-wrap"));
    await nextHeld(page);
    await page.getByRole("button", { name: "Cerrar SFTP · web-01" }).click();
    await waitCalls(page, "sftp_close", 1);
    assert.deepEqual(await commandArgs(page, "sftp_close"), [{ id: "sf1" }]);
    await release(page);
    await page.waitForTimeout(100);
    assert.equal(await calls(page, "sftp_upload"), 1);
    assert.equal(await calls(page, "sftp_list"), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it("screenshot: both panes with a selection and transfers (dark and light)", async () => {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const theme of ["dark", "light"]) {
      const page = await openListed({ hold: ["sftp_upload", "sftp_download"] }, { colorScheme: theme });
      const local = localPane(page);
      const remote = remotePane(page);
      await row(remote, "backup.tar.gz").dragTo(local.locator(".sftp-table-wrap"));
      const noSpace = { code: "files", message: "error escribiendo en disco: No space left on device (os error 28)" };
      await letThrough(page, "sftp_download", "/home/ana/backup.tar.gz", noSpace);
      await selectRows(local, "informe.pdf", "presupuesto.xlsx", "script.sh");
      await local.getByRole("button", { name: "Subir (3)" }).click();
      await letThrough(page, "sftp_upload", "/home/ana/informe.pdf");
      await nextHeld(page);
      await progress(page, 0, { done: 1835008, total: 5242880 });
      await page.locator(".sftp-transfer-meta", { hasText: "1.8 MB / 5.0 MB" }).waitFor();
      await row(remote, "logs").hover();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(outputDir, `sftp-${theme}.png`) });
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});
