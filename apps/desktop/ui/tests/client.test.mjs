import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

describe("command client", () => {
  let page;
  before(async () => (page = await openPage({ harness: true })));
  after(() => page.close());

  it("sends every command with exactly its argument keys, channels as references", async () => {
    const sent = await page.evaluate(async () => {
      const api = window.__harness.ApiClient;
      const mock = window.__keloMock;
      const ch = () => { const id = window.__kelo.channel(() => {}); return { toJSON: () => ({ __channel: id }), id }; };
      mock.calls.length = 0;
      const q = { hostId: "h1" };
      const size = { cols: 100, rows: 30 };
      const calls = [
        () => api.listHosts(), () => api.saveHost({ label: "x" }), () => api.deleteHost("h1"), () => api.duplicateHost("h1"),
        () => api.importSshConfig(), () => api.knownHosts(), () => api.deleteKnownHost("web", 22),
        () => api.openSsh(q, size, ch(), ch()), () => api.openLocal(size, ch(), ch()),
        () => api.write("s1", "ls\r"), () => api.resize("s1", 90, 20), () => api.close("s1"),
        () => api.respondHostKey("r1", true), () => api.keys(), () => api.generateKey("k"),
        () => api.importKey("k", { path: "/tmp/id" }), () => api.renameKey("k1", "n"), () => api.deleteKey("k1"),
        () => api.installKey("k1", q, ch()), () => api.forwards(), () => api.activeForwards(),
        () => api.saveForward({ label: "f" }), () => api.deleteForward("f1"), () => api.startForward("f1", q, ch()),
        () => api.stopForward("f1"), () => api.snippets(), () => api.saveSnippet({ name: "n", command: "c" }),
        () => api.deleteSnippet("n1"), () => api.sftpOpen(q, ch()), () => api.sftpList("p1", "/"),
        () => api.sftpMkdir("p1", "/d"), () => api.sftpRename("p1", "/a", "/b"), () => api.sftpRemove("p1", "/a", false),
        () => api.sftpDownload("p1", "/a", true, "/tmp", ch()), () => api.sftpUpload("p1", "/tmp/a", "/", ch()),
        () => api.sftpClose("p1"), () => api.localHome(), () => api.localList("/"), () => api.localParent("/a"),
        () => api.localJoin("/a", "b"), () => api.localMkdir("/a"), () => api.localRename("/a", "/b"),
        () => api.localRemove("/a", true), () => api.getSetting("ui"), () => api.setSetting("ui", null),
      ];
      for (const call of calls) await call();
      return {
        count: Object.keys(api).length, table: window.__harness.commandKeys,
        calls: mock.calls.map((c) => [c.cmd, Object.keys(c.args)]), open: mock.calls[7].args, imp: mock.calls[15].args,
      };
    });
    // Every command of the back end's table but the two the page sends outside the client
    // (ui_log from the error hooks, selftest_target, which only the native tests call), each once.
    const table = Object.entries(sent.table).filter(([cmd]) => cmd !== "ui_log" && cmd !== "selftest_target");
    assert.equal(sent.count, table.length);
    assert.deepEqual([...sent.calls].sort(), table.sort());
    assert.deepEqual(sent.open.request, { hostId: "h1" });
    assert.equal(sent.open.cols, 100);
    assert.ok(Number.isInteger(sent.open.onData.__channel) && sent.open.onData.__channel !== sent.open.onEvent.__channel);
    assert.deepEqual(sent.imp, { label: "k", privateKey: null, path: "/tmp/id", passphrase: null });
  });

  it("turns real Channel objects into references wherever they sit in the arguments", async () => {
    // The store's retry loop creates bridge channels; the recorded arguments show the wire form.
    const args = await page.evaluate(async () => {
      const { store } = window.__harness;
      const mock = window.__keloMock;
      mock.calls.length = 0;
      await store.withConnection({ hostId: "h" }, "x", (req, events) => window.__harness.ApiClient.sftpOpen(req, events));
      return mock.calls[0].args;
    });
    assert.deepEqual(Object.keys(args.onEvent), ["__channel"]);
  });

  it("sends script errors and unhandled rejections to ui_log", async () => {
    const logged = await page.evaluate(async () => {
      const mock = window.__keloMock;
      mock.calls.length = 0;
      setTimeout(() => { throw new Error("boom"); });
      Promise.reject({ code: "other", message: "falló" });
      Promise.reject("texto");
      await new Promise((r) => setTimeout(r, 50));
      return mock.commands("ui_log").map((c) => c.args);
    });
    assert.equal(logged.length, 3);
    assert.ok(logged.every((a) => a.level === "error"));
    assert.match(logged.find((a) => a.message.includes("boom")).message, /^Uncaught Error: boom \(.*:\d+\)$/);
    assert.ok(logged.some((a) => a.message === "falló"));
    assert.ok(logged.some((a) => a.message === '"texto"'));
  });
});
