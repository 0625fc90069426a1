// Every page test in one process, sharing one browser.
import { after, before } from "node:test";
import { start, stop } from "./support/browser.mjs";

before(start);
after(stop);

await import("./helpers.test.mjs");
await import("./client.test.mjs");
await import("./connection.test.mjs");
await import("./prompts.test.mjs");
await import("./appearance.test.mjs");
await import("./frame.test.mjs");
await import("./palette.test.mjs");
await import("./terminal.test.mjs");
await import("./hosts.test.mjs");
await import("./host-editor.test.mjs");
await import("./snippets.test.mjs");
await import("./known-hosts.test.mjs");
await import("./forwarding.test.mjs");
await import("./keychain.test.mjs");
await import("./install-key.test.mjs");
await import("./settings.test.mjs");
await import("./updates.test.mjs");
await import("./sftp.test.mjs");
await import("./screenshots.test.mjs");
