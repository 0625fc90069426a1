// What the window tests and the window benchmark share: the sshd
// fixture, the program in its real window, real pointer and key presses through
// the X server (xdotool), reading a terminal pane, and the memory of the
// program's processes.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { launch } from '../../../../libs/shell/tests/e2e/webdriver.mjs';

export const SKIP = 77;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- checks ---------------------------------------------------------------------

export function checker() {
  const state = { failures: 0 };
  state.check = async (name, fn) => {
    const t0 = Date.now();
    try {
      await fn();
      console.log(`PASS ${name} (${Date.now() - t0} ms)`);
      return true;
    } catch (e) {
      state.failures++;
      console.log(`FAIL ${name}: ${e.stack || e}`);
      return false;
    }
  };
  return state;
}

// --- the sshd fixture ---------------------------------------------------------------

// Starts kelo_test_sshd; ends the process with SKIP when sshd cannot run here.
// The fixture stops when stop() closes its standard input.
export async function startSshd(helper, extraArgs = []) {
  const child = spawn(helper, extraArgs, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`kelo_test_sshd ended with ${code}`)));
  });
  const info = JSON.parse(first);
  if (info.skip) {
    console.log(`SKIP: ${info.skip}`);
    process.exit(SKIP);
  }
  const exited = new Promise((resolve) => child.once('exit', resolve));
  info.stop = async () => {
    child.stdin.end();
    await exited;
  };
  return info;
}

// The start of a window test against sshd: its command line
// (<kelo binary> <kelo_test_sshd binary> <screenshot folder>, the folder optional
// where `shots` is false), the sshd fixture, a fresh work folder and the checks.
export async function startRun(script, { shots = true } = {}) {
  const [binary, sshdHelper, shotDir] = process.argv.slice(2);
  if (!binary || !sshdHelper || (shots && !shotDir)) {
    const folder = shots ? '<screenshot folder>' : '[screenshot folder]';
    console.error(`usage: ${script}.mjs <kelo binary> <kelo_test_sshd binary> ${folder}`);
    process.exit(2);
  }
  const sshd = await startSshd(sshdHelper);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `kelo-${script}-`));
  const state = checker();
  return { binary, shotDir, sshd, work, state, check: state.check };
}

// --- processes ----------------------------------------------------------------------

export function procStat(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = s.lastIndexOf(')');
    const [state, ppid] = s.slice(close + 2).split(' ');
    return { comm: s.slice(s.indexOf('(') + 1, close), state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

// The moment a process started, as a Date.now() value (clock ticks since boot, 10 ms).
export function startedAt(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - ticks / 100) * 1000;
}

export function childrenOf(parent) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = procStat(name);
    if (st && st.ppid === parent && st.state !== 'Z') out.push({ pid: Number(name), comm: st.comm });
  }
  return out;
}

// Of one process, in bytes: its proportional set size (shared pages split among
// their users) and its private pages (mapped by no other process: unlike PSS,
// they do not change with whatever else on the machine maps the same libraries).
function rollup(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const bytes = (pattern) => [...text.matchAll(pattern)].reduce((sum, m) => sum + Number(m[1]) * 1024, 0);
    return { pss: bytes(/^Pss:\s+(\d+) kB/gm), private: bytes(/^Private_(?:Clean|Dirty):\s+(\d+) kB/gm) };
  } catch {
    return { pss: 0, private: 0 };  // ended meanwhile
  }
}

export const pss = (pid) => rollup(pid).pss;

// The program and its web engine's helper processes (web content, network);
// not the shells of local terminals.
export function programMemory(pid) {
  const parts = [{ pid, comm: procStat(pid)?.comm ?? '?' },
    ...childrenOf(pid).filter((c) => c.comm.startsWith('WebKit'))];
  const each = parts.map((p) => ({ ...p, ...rollup(p.pid) }));
  return {
    total: each.reduce((s, p) => s + p.pss, 0),
    private: each.reduce((s, p) => s + p.private, 0),
    each,
  };
}

export const mb = (bytes) => (bytes / 1048576).toFixed(1);

// --- the program in its window --------------------------------------------------------

export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();

// The program the driver started (the driver is a child of this process).
export async function programPid(binary) {
  const end = Date.now() + 30000;
  const comm = path.basename(binary).slice(0, 15);
  for (;;) {
    const driver = childrenOf(process.pid).find((c) => c.comm === 'WebKitWebDriver');
    const program = driver && childrenOf(driver.pid).find((c) => c.comm === comm);
    if (program) return program.pid;
    if (Date.now() > end) throw new Error('the program started by the driver was not found');
    await sleep(50);
  }
}

// Starts the program on a data directory of its own (the driver hands its
// environment on to the program) and waits for the frame. The returned object
// is the driver's, with pid, wid and the pointer and keyboard helpers below.
export async function startProgram(binary, dataHome) {
  process.env.XDG_DATA_HOME = dataHome;
  const app = await launch({ binary, browserName: 'Kelo' });
  try {
    app.pid = await programPid(binary);
    await app.waitFor(() => document.querySelectorAll('nav.sidebar button.nav-item').length > 0,
      { what: 'the frame' });
    app.wid = xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Kelo$');
  } catch (e) {
    await app.close().catch(() => {});
    throw new Error(`${e.message}\n${app.output.join('\n')}`);
  }
  Object.assign(app, windowInput(app));
  return app;
}

// Runs `body` with the program started on a data directory under `work`, as
// checks of `state`; then closes the window, stops sshd, runs `cleanup` and
// removes `work` whatever happened, reports, and ends the process with the
// checks' outcome.
export async function runInProgram(state, { binary, work, sshd, cleanup = () => {} }, body) {
  const t0 = Date.now();
  let app;
  try {
    if (await state.check('the program starts', async () => { app = await startProgram(binary, path.join(work, 'data')); })) {
      await body(app);
    }
  } finally {
    if (app) await state.check('closing the window ends the program', () => stopProgram(app));
    await sshd.stop();
    cleanup();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${state.failures ? `${state.failures} check(s) failed` : 'all checks passed'} in ${Date.now() - t0} ms`);
  if (state.failures && app) console.log(`program output:\n${app.output.join('\n')}`);
  process.exit(state.failures ? 1 : 0);
}

export async function stopProgram(app) {
  await app.close();
  await waitForExit(app.pid);
}

// Waits for the program to end after its window closed.
export async function waitForExit(pid) {
  const end = Date.now() + 30000;
  for (;;) {
    const st = procStat(pid);
    if (!st || st.state === 'Z') return;
    if (Date.now() > end) throw new Error(`the program (${pid}) still runs after its window closed`);
    await sleep(50);
  }
}

// Finds one visible element in the page: a CSS selector, optionally narrowed to
// the element whose trimmed text (or accessible name) equals `text`. An element
// that is still moving in (a dialog or drawer growing in, a menu sliding down)
// is not found yet: a click aimed at it would land where it was a moment ago.
// Runs in the page.
function pageFind(css, text) {
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const named = (el) => text == null || el.textContent.trim() === text || el.getAttribute('aria-label') === text;
  const all = [...document.querySelectorAll(css)].filter((el) => visible(el) && named(el));
  if (all.length === 0) return null;
  const moving = document.getAnimations().some((a) => a.playState === 'running'
    && a.effect?.getComputedTiming().iterations !== Infinity
    && a.effect?.target instanceof Element && a.effect.target.contains(all[0]));
  if (moving) return null;
  const r = all[0].getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, inner: [innerWidth, innerHeight] };
}

function windowInput(app) {
  // The web view fills the window below the menu bar: page coordinates map to
  // the screen through the window's position and that offset.
  const screenPoint = async (point) => {
    const geo = xdotool('getwindowgeometry', app.wid);
    const [, x, y] = /Position: (\d+),(\d+)/.exec(geo);
    const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(geo);
    const dx = Number(w) - point.inner[0];
    const dy = Number(h) - point.inner[1];
    return [Math.round(Number(x) + dx + point.x), Math.round(Number(y) + dy + point.y)];
  };
  const focusWindow = () => xdotool('windowfocus', '--sync', app.wid);
  return {
    async locate(css, text, { timeoutMs = 30000 } = {}) {
      return app.waitFor(pageFind, { timeoutMs, what: `${css}${text === undefined ? '' : ` «${text}»`}` }, css, text ?? null);
    },
    // The form control labelled `label` (a visible label element), as a selector.
    async field(label) {
      return app.waitFor((text) => {
        const el = [...document.querySelectorAll('label')]
          .find((l) => l.textContent.trim() === text && l.htmlFor && l.getClientRects().length > 0);
        return el ? `#${CSS.escape(el.htmlFor)}` : null;
      }, { timeoutMs: 30000, what: `the field «${label}»` }, label);
    },
    // Moves the pointer over the element (no click yet).
    async pointAt(css, text, opts) {
      await app.pointAtPage(await app.locate(css, text, opts));
    },
    // Moves the pointer to a point of the page: {x, y, inner: [innerWidth, innerHeight]}.
    async pointAtPage(point) {
      const [x, y] = await screenPoint(point);
      focusWindow();
      // --sync waits for the pointer to move, which never happens when it is there already.
      const [, atX, atY] = /x:(\d+) y:(\d+)/.exec(xdotool('getmouselocation'));
      if (Number(atX) !== x || Number(atY) !== y) xdotool('mousemove', '--sync', String(x), String(y));
    },
    // A real click through the X server in the middle of the element.
    async click(css, text, opts) {
      await app.pointAt(css, text, opts);
      xdotool('click', '1');
    },
    // Clicks a field and waits until it has the focus.
    async clickToFocus(css, text) {
      await app.click(css, text);
      await app.waitFor((sel) => document.activeElement?.matches(sel),
        { timeoutMs: 10000, what: `the focus in ${css}` }, css);
    },
    // Typed as a user types: one key press per character, to the focused
    // element; a line feed is the Return key. Returns when the keys are sent,
    // not when the page has them: see fillField.
    typeText(text) {
      focusWindow();
      text.split('\n').forEach((line, i) => {
        if (i > 0) xdotool('key', 'Return');
        if (line) xdotool('type', '--delay', '15', line);
      });
    },
    // Replaces what the form control `css` holds with `text`, typed key by key,
    // and returns once the control holds all of it. The page takes key presses
    // one at a time, each after it has handled the one before, while a click
    // travels apart from them: on a loaded machine a click sent right after the
    // keys overtakes the last of them, which then land wherever it moved the focus.
    async fillField(css, text) {
      await app.clickToFocus(css);
      app.pressKeys('ctrl+a');
      app.typeText(text);
      const end = Date.now() + 30000;
      for (;;) {
        const value = await app.run((sel) => document.querySelector(sel)?.value ?? null, css);
        if (value === text) return;
        if (Date.now() > end) {
          throw new Error(`${css} holds ${value === null ? 'nothing' : `${[...value].length} of the ${[...text].length} typed characters`}`
            + `${value === null || css.includes('password') ? '' : ` («${value}»)`}`);
        }
        await sleep(50);
      }
    },
    pressKeys(...keys) {
      focusWindow();
      xdotool('key', ...keys);
    },
    // Clicks into a pane of the active tab (which focuses its widget) and types there.
    async typeInPane(index, text) {
      const pane = `.terminal-tab:not([hidden]) .pane:nth-child(${index + 1})`;
      await app.click(`${pane} .pane-host`);
      await app.waitFor((sel) => document.activeElement?.matches(sel),
        { timeoutMs: 10000, what: 'the focus in the terminal' }, `${pane} .xterm-helper-textarea`);
      app.typeText(text);
    },
  };
}

// Reloads the page and waits for the new document's frame. A script sent while
// the old document unloads fails, so the wait asks again until the new one answers.
export async function reloadPage(app) {
  await app.run(() => {
    window.__reloading = true;
    setTimeout(() => location.reload(), 0);  // after this script has answered
  });
  const end = Date.now() + 30000;
  for (;;) {
    const ready = await app.run(() => !window.__reloading &&
      document.querySelectorAll('nav.sidebar button.nav-item').length > 0).catch(() => false);
    if (ready) return;
    if (Date.now() > end) throw new Error('the page did not load again');
    await sleep(100);
  }
}

// Clicks a button of the open dialog and waits for the dialog to go (when no
// other dialog follows it).
export async function answerDialog(app, button) {
  await app.click('[role="dialog"] button', button);
  await app.waitFor(() => !document.querySelector('[role="dialog"]'), { timeoutMs: 20000, what: 'the dialog to close' });
}

// Saves a password host for the fixture's account (password remembered), opens
// it from the hosts screen, trusts its key and waits for the shell's prompt.
export async function connectSavedHost(app, sshd, label) {
  await app.run((input) => __kelo.invoke('host_save', { input }), {
    label, hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' }, group: null,
    password: sshd.password,
  });
  await reloadPage(app);  // the page's store lists it
  await app.click('.host-card .host-main');
  await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
    { what: 'the host-key question' });
  await answerDialog(app, 'Confiar y conectar');
  await waitForPane(app, 0, (p) => p.status === 'connected' && p.text.endsWith('$ '), 'the shell prompt');
}

// --- terminal panes ------------------------------------------------------------------------

// The panes of the active terminal tab: id, status, session id, text.
export function panes(app) {
  return app.run(() => [...document.querySelectorAll('.terminal-tab:not([hidden]) .pane[data-pane-id]')].map((p) => {
    const host = p.querySelector('.pane-host');
    return {
      id: p.dataset.paneId,
      status: host?.dataset.status ?? null,
      sessionId: host?.dataset.sessionId ?? '',
      text: host?.readTerminal ? host.readTerminal() : '',
    };
  }));
}

export async function waitForPane(app, index, predicate, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = (await panes(app))[index];
    if (last && predicate(last)) return last;
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}; pane ${index}: ${JSON.stringify(last && { ...last, text: last.text.slice(-1500) })}`);
    }
    await sleep(100);
  }
}

// Waits until the pane's last line ends with `text`: what was typed there has
// reached the shell and come back as its echo.
export const waitForTyped = (app, index, text) =>
  waitForPane(app, index, (p) => p.text.split('\n').at(-1).endsWith(text), `«${text}» on the command line`);

// The lines of a pane's text that equal `line` exactly.
export const hasLine = (text, line) => text.split('\n').some((l) => l.trimEnd() === line);

// Resolves once the page has drawn a frame that began after this call: what
// was on screen when it was called is painted.
const painted = (app) => app.run(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

// A screenshot of the page once what is on screen now has been painted.
export async function screenshot(app, dir, name) {
  await painted(app);
  const png = Buffer.from(await app.screenshot(), 'base64');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(file, png);
  return file;
}

// Counts the output bytes the page reports to the shell as parsed by the
// terminal widget (its acknowledgements, sent in batches through the shell's
// control handler) and when each batch was reported. Page and test share the
// machine's clock, so times are compared as Date.now() values.
export function installParsedProbe(app) {
  return app.run(() => {
    if (window.__parsed) return;
    const handler = window.webkit.messageHandlers.kelo_ctl;
    const post = handler.postMessage.bind(handler);
    const probe = { total: 0, lastAt: 0, batches: [] };
    window.__parsed = probe;
    handler.postMessage = (text) => {
      const m = JSON.parse(text);
      if (m.op === 'ack') {
        probe.total += m.bytes;
        probe.lastAt = Date.now();
        probe.batches.push([probe.lastAt, m.bytes]);
        if (probe.batches.length > 20000) probe.batches.splice(0, 10000);
      }
      return post(text);
    };
  });
}

export const parsed = (app) => app.run(() => ({ total: window.__parsed.total, lastAt: window.__parsed.lastAt }));

// Waits until the page has reported nothing more parsed for 1.5 s, or until 2
// minutes have passed since `since` (a Date.now() value); answers the last report.
export async function parsedUntilQuiet(app, since) {
  let last = await parsed(app);
  let quietSince = Date.now();
  while (Date.now() - quietSince < 1500 && Date.now() - since < 120000) {
    await sleep(100);
    const now = await parsed(app);
    if (now.total !== last.total) quietSince = Date.now();
    last = now;
  }
  return last;
}
