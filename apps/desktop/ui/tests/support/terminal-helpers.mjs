// Reading and driving terminal panes through the hooks the pane exposes: data-status and
// data-session-id on each `.pane-host`, and its readTerminal() text.

/** Local sessions s1, s2, ... opened at once. */
export function localSessions() {
  let n = 0;
  window.__keloMock.on("session_open_local", () => ({ sessionId: `s${++n}`, os: null }));
}

export const paneHosts = (page) => page.locator(".pane-host");

export const paneText = (page, index = 0) => paneHosts(page).nth(index).evaluate((el) => el.readTerminal());

export async function waitForText(page, index, pattern) {
  await page.waitForFunction(
    ([i, source]) => new RegExp(source).test(document.querySelectorAll(".pane-host")[i]?.readTerminal?.() ?? ""),
    [index, pattern.source],
  );
}

export async function waitForStatuses(page, statuses) {
  await page.waitForFunction(
    (want) => {
      const got = [...document.querySelectorAll(".pane-host")].map((el) => el.dataset.status);
      return JSON.stringify(got) === JSON.stringify(want);
    },
    statuses,
  );
}

export const commandArgs = (page, name) => page.evaluate((n) => window.__keloMock.commands(n).map((c) => c.args), name);

/** The channel id of the n-th opening command's onData or onEvent argument. */
export const channelOf = (page, command, index, key) =>
  page.evaluate(([c, i, k]) => window.__keloMock.commands(c)[i].args[k].__channel, [command, index, key]);

export const emit = (page, channel, message) =>
  page.evaluate(([id, msg]) => window.__keloMock.emit(id, typeof msg === "string" ? new TextEncoder().encode(msg) : msg), [channel, message]);

/** Focuses a pane's widget (a click on its text area). */
export async function focusPane(page, index) {
  await paneHosts(page).nth(index).locator(".xterm-screen").click();
}

/**
 * Init script that takes WebGL away, as on a machine without a graphics context. Also used
 * where the renderer does not matter and Chromium's software WebGL would only slow a test.
 */
export function noWebgl() {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    return type === "webgl2" || type === "webgl" ? null : getContext.call(this, type, ...rest);
  };
}
