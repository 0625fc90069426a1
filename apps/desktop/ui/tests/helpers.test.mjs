import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

describe("pure helpers", () => {
  let page;
  before(async () => (page = await openPage({ harness: true })));
  after(() => page.close());
  const call = (name, ...args) => page.evaluate(([n, a]) => window.__harness[n](...a), [name, args]);

  it("parseQuickTarget reads user@host[:port] and refuses everything else", async () => {
    const cases = [
      ["deploy@10.0.0.5", { username: "deploy", hostname: "10.0.0.5", port: 22 }],
      ["  ssh  deploy@10.0.0.5:2222", { username: "deploy", hostname: "10.0.0.5", port: 2222 }],
      ["SSH Deploy@Web.Example.COM", { username: "Deploy", hostname: "Web.Example.COM", port: 22 }],
      ["root@[fe80::1]:2200", { username: "root", hostname: "fe80::1", port: 2200 }],
      ["root@[FE80::A]", { username: "root", hostname: "FE80::A", port: 22 }],
      ["\tops@db \n", { username: "ops", hostname: "db", port: 22 }],
      ["a@b:1", { username: "a", hostname: "b", port: 1 }],
      ["a@b:65535", { username: "a", hostname: "b", port: 65535 }],
      ["a@b:00022", { username: "a", hostname: "b", port: 22 }],
      ["root@fe80::1", null],
      ["a@b:0", null],
      ["a@b:65536", null],
      ["a@b:222222", null],
      ["a@b@c", null],
      ["deploy", null],
      ["a@b c", null],
      ["a b@c", null],
      ["ssh@host", { username: "ssh", hostname: "host", port: 22 }],
      ["sshuser@host", { username: "sshuser", hostname: "host", port: 22 }],
      ["ssh a@b", { username: "a", hostname: "b", port: 22 }],
      ["@host", null],
      ["user@", null],
      ["a@[xyz]", { username: "a", hostname: "xyz", port: 22 }],
      ["a@b:", null],
      ["", null],
    ];
    for (const [text, expected] of cases) {
      assert.deepEqual(await call("parseQuickTarget", text), expected, JSON.stringify(text));
    }
  });

  it("formatTarget leaves out port 22 and never brackets IPv6", async () => {
    const cases = [
      [{ username: "deploy", hostname: "web", port: 22 }, "deploy@web"],
      [{ username: "deploy", hostname: "web", port: 2222 }, "deploy@web:2222"],
      [{ username: "root", hostname: "fe80::1", port: 22 }, "root@fe80::1"],
      [{ username: "root", hostname: "fe80::1", port: 2200 }, "root@fe80::1:2200"],
    ];
    for (const [target, expected] of cases) assert.equal(await call("formatTarget", target), expected);
  });

  it("normalizeError keeps command errors and turns anything else into code other", async () => {
    const cases = [
      [{ code: "network", message: "tiempo de espera agotado" }, { code: "network", message: "tiempo de espera agotado" }],
      ["Command hosts_lst not found", { code: "other", message: "Command hosts_lst not found" }],
      [{ message: "sin código" }, { code: "other", message: "[object Object]" }],
      [null, { code: "other", message: "null" }],
    ];
    for (const [failure, expected] of cases) assert.deepEqual(await call("normalizeError", failure), expected);
  });

  it("formatBytes and formatDate", async () => {
    const bytes = [
      [0, "0 B"], [1023, "1023 B"], [1024, "1.0 KB"], [1536, "1.5 KB"], [10240, "10 KB"], [1048576, "1.0 MB"],
      [1024 ** 5, "1024 TB"],
    ];
    for (const [n, text] of bytes) assert.equal(await call("formatBytes", n), text);
    assert.equal(await call("formatDate", 0), "—");
    assert.equal(await call("formatDate", null), "—");
    assert.equal(await call("formatDate", Date.UTC(2024, 2, 15, 12)), "15 mar 2024");
  });

  it("groupColor hashes the lower-cased name unsigned", async () => {
    const cases = [["prod", "#5DB56E"], ["PROD", "#5DB56E"], ["staging", "#E8853D"], ["a", "#4FB7C1"], ["ssh_config", "#5DB56E"], [null, "#8E979C"], ["", "#8E979C"]];
    for (const [group, color] of cases) assert.equal(await call("groupColor", group), color, String(group));
  });

  it("unknown accent, font and terminal theme ids fall back to the first", async () => {
    assert.equal((await call("accentById", "neon")).id, "blue");
    assert.equal(await call("fontCss", "comic"), '"JetBrains Mono", monospace');
    assert.equal((await call("terminalColors", { theme: "nope", accent: "blue" }, "dark")).background, "#13151F");
  });

  it("terminalColors follows the app theme and the accent for auto", async () => {
    const dark = await call("terminalColors", { theme: "auto", accent: "rose" }, "dark");
    assert.equal(dark.background, "#13151F");
    assert.equal(dark.cursor, "#ff7aa6");
    assert.equal(dark.cursorAccent, "#13151F");
    const light = await call("terminalColors", { theme: "auto", accent: "rose" }, "light");
    assert.equal(light.background, "#FBFCFD");
    assert.equal(light.cursor, "#b8255a");
    const dracula = await call("terminalColors", { theme: "dracula", accent: "rose" }, "light");
    assert.equal(dracula.cursor, "#F8F8F2");
    assert.equal(dracula.brightWhite, "#FFFFFF");
  });

  it("fuzzyScore: substring position, letters in order, nothing", async () => {
    const cases = [["web-01", "web", 100], ["SFTP · web-01", "web", 93], ["deploy@web", "dpw", 10], ["abc", "", 1], ["abc", "x", 0], ["abc", "cb", 0]];
    for (const [text, query, score] of cases) assert.equal(await call("fuzzyScore", text, query), score, `${text}/${query}`);
  });
});
