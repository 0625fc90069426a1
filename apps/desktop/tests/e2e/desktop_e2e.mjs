// End-to-end test of the program itself: `kelo` with its embedded page and its
// real store, in a real window (Xvfb under scripts/test-env.sh), driven through
// WebKitWebDriver.
//   node desktop_e2e.mjs <kelo binary> <application id> <screenshot folder> <desktop entry>
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../../../../libs/shell/tests/e2e/webdriver.mjs';
import { checker, programPid, screenshot, sleep, waitForExit, xdotool } from './terminal_rig.mjs';

const [binary, appId, shotDir, desktopEntry] = process.argv.slice(2);
if (!binary || !appId || !shotDir || !desktopEntry) {
  console.error('usage: desktop_e2e.mjs <kelo binary> <application id> <screenshot folder> <desktop entry>');
  process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-e2e-'));

const state = checker();
const { check } = state;

const environOf = (pid) =>
  Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)
    .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));

// --- one run of the program on a chosen data directory -------------------------

// The driver passes its own environment on to the program: set it before the
// driver starts. Every run is checked to really have the data directory it was given.
async function start(dataHome) {
  const t = Date.now();
  process.env.XDG_DATA_HOME = dataHome;
  const app = await launch({ binary, browserName: 'Kelo' });
  try {
    app.pid = await programPid(binary);
    assert.equal(environOf(app.pid).XDG_DATA_HOME, dataHome);
    await app.waitFor(() => document.querySelectorAll('nav.sidebar button.nav-item').length > 0,
      { what: 'the frame' });
  } catch (e) {
    await app.close().catch(() => {});
    throw new Error(`${e.message}\n${app.output.join('\n')}`);
  }
  console.log(`  started in ${Date.now() - t} ms`);
  return app;
}

// Closing the window ends the program at once: nothing left behind (an idle
// worker thread, say) may hold the process up.
async function stop(app) {
  const t = Date.now();
  await app.close();
  await waitForExit(app.pid);
  const ms = Date.now() - t;
  console.log(`  stopped in ${ms} ms`);
  assert.ok(ms < 15000, `the program took ${ms} ms to end after its window closed`);
}

// One run of the program: its checks, then closing its window.
let lastOutput = [];
async function withProgram(name, dataHome, checks) {
  let app;
  await check(`${name}: the program starts`, async () => { app = await start(dataHome); });
  if (!app) return;
  try {
    await checks(app);
  } finally {
    lastOutput = app.output;
    await check(`${name}: closing the window ends the program`, () => stop(app));
  }
}

// The value a command's promise rejected with, exactly as the page got it.
async function rejection(app, cmd, args) {
  const r = await app.run((c, a) => __kelo.invoke(c, a).then((v) => ({ resolved: v }), (e) => ({ rejected: e })),
    cmd, args);
  if (!('rejected' in r)) throw new Error(`${cmd} resolved with ${JSON.stringify(r.resolved)}`);
  return r.rejected;
}

const hostInput = {
  label: 'Servidor de pruebas ñ',
  hostname: 'e2e.example.internal',
  port: 2222,
  username: 'ana',
  auth: { kind: 'password' },
  group: 'Producción',
  password: 'secreto-e2e',
};
const HOST_KEYS = ['id', 'label', 'hostname', 'port', 'username', 'auth', 'group', 'savedSecrets', 'os', 'createdAt',
  'updatedAt', 'lastUsedAt'];

const t0 = Date.now();

await check('start-up on a database that cannot be opened ends with status 101 and one message', async () => {
  const dataHome = path.join(work, 'broken');
  const db = path.join(dataHome, appId, 'kelo.db');
  fs.mkdirSync(db, { recursive: true });  // a folder where the database file should be
  const r = spawnSync(binary, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.equal(r.signal, null, `ended by ${r.signal}; stderr: ${r.stderr}`);
  assert.equal(r.status, 101, r.stderr);
  assert.ok(r.stderr.split('\n').includes(`Failed to setup app: error encountered during setup hook: abriendo ${db}`),
    r.stderr);
});

const dataHome = path.join(work, 'data');
let saved;
await withProgram('first run', dataHome, async (app) => {
  await check('the page comes from the embedded table and the frame renders', async () => {
    assert.equal(await app.url(), 'kelo://app/index.html');
    const page = await app.run(() => ({
      title: document.title,
      sections: [...document.querySelectorAll('nav.sidebar button.nav-item')].map((b) => b.title),
    }));
    assert.deepEqual(page, {
      title: 'Kelo',
      sections: ['Hosts', 'Keychain', 'Port forwarding', 'Snippets', 'Known hosts', 'Terminal local', 'Ajustes'],
    });
    assert.ok(fs.statSync(path.join(dataHome, appId, 'kelo.db')).isFile(), 'the store was created on first start');
    const wid = xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Kelo$');
    assert.match(xdotool('getwindowgeometry', wid), /Geometry: 1240x780\b/);
  });

  await check('the window carries the stored 32 x 32 icon and the class its desktop entry names', async () => {
    const wid = xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Kelo$');
    const prop = (name, format) => execFileSync('xprop', ['-id', wid, '-notype', '-f', name, format, ' $0+', name],
      { encoding: 'utf8' }).trim().slice(name.length);
    // _NET_WM_ICON: width, height, then one ARGB value a pixel.
    const icon = prop('_NET_WM_ICON', '32c').split(',').map(Number);
    assert.deepEqual(icon.slice(0, 2), [32, 32]);
    assert.equal(icon.length, 2 + 32 * 32, 'the window carries one icon, of 32 x 32');
    const rgba = fs.readFileSync(new URL('../../icons/32x32.rgba', import.meta.url));
    const stored = [];
    for (let i = 0; i < rgba.length; i += 4)
      stored.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
    assert.deepEqual(icon.slice(2), stored);
    // WM_CLASS: instance and class; the desktop groups the window by the class.
    const [, wmClass] = JSON.parse(`[${prop('WM_CLASS', '8s')}]`);
    const startupClass = /^StartupWMClass=(.+)$/m.exec(fs.readFileSync(desktopEntry, 'utf8'))?.[1];
    assert.equal(wmClass, startupClass);
    assert.equal(wmClass, appId);
  });

  await check('a saved host keeps its members in declaration order in the page', async () => {
    // The order is read in the page: the way back through the driver keeps no order.
    const r = await app.run(async (input) => {
      const host = await __kelo.invoke('host_save', { input });
      const listed = await __kelo.invoke('hosts_list', {});
      return { host, keys: [Object.keys(host), Object.keys(host.auth), Object.keys(host.savedSecrets)],
        listedKeys: listed.map((h) => Object.keys(h)) };
    }, hostInput);
    saved = r.host;
    assert.deepEqual(r.keys, [HOST_KEYS, ['kind'], ['password', 'privateKey', 'passphrase']]);
    assert.deepEqual(r.listedKeys, [HOST_KEYS]);
    assert.deepEqual(
      { ...saved, id: typeof saved.id, createdAt: typeof saved.createdAt, updatedAt: typeof saved.updatedAt },
      { id: 'string', label: hostInput.label, hostname: hostInput.hostname, port: 2222, username: 'ana',
        auth: { kind: 'password' }, group: 'Producción', savedSecrets: { password: true, privateKey: false, passphrase: false },
        os: null, createdAt: 'number', updatedAt: 'number', lastUsedAt: null });
  });

  await check('failures reach the page as the dispatcher sent them', async () => {
    const cases = [
      // a command error: {code, message}
      ['host_duplicate', { id: 'no-such-host' }, { code: 'not_found', message: 'El host ya no existe' }],
      // unknown names: the plain text
      ['nope', {}, 'Command nope not found'],
      ['Hosts_list', {}, 'Command Hosts_list not found'],
      ['', {}, 'Command  not found'],
      // bad arguments: the plain text, on the main thread and from a task
      ['host_delete', {}, 'invalid args `id` for command `host_delete`: command host_delete missing required key id'],
      ['known_host_delete', { host: 'h', port: 70000 },
        'invalid args `port` for command `known_host_delete`: invalid value: integer `70000`, expected u16'],
      ['host_save', { input: { label: 'x' } }, 'invalid args `input` for command `host_save`: missing field `hostname`'],
      ['local_list', { path: 5 }, 'invalid args `path` for command `local_list`: invalid type: integer `5`, expected a string'],
    ];
    for (const [cmd, args, expected] of cases)
      assert.deepEqual(await rejection(app, cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
    const listed = await app.run(() => __kelo.invoke('hosts_list', {}));
    assert.deepEqual(listed, [saved], 'a failed request changed nothing');
  });

  await check('one real accelerator press gives exactly one menu event and one action', async () => {
    await app.run(() => {
      window.__e2e = { menu: [], keys: [] };
      __kelo.listen('menu', (id) => window.__e2e.menu.push(id));
      // Keys other than the modifiers themselves that reach the page with Ctrl held.
      window.addEventListener('keydown', (e) => {
        if (e.ctrlKey && e.key !== 'Control' && e.key !== 'Shift') window.__e2e.keys.push(e.code);
      }, true);
    });
    const wid = xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Kelo$');
    // The X server delivers the press to the focused window, where the toolkit's
    // accelerators see it before the web view would. Two markers follow each
    // press: Ctrl+Shift+D, an accelerator that does nothing outside a terminal,
    // whose menu event comes after any second event of the press, and
    // Ctrl+Shift+F9, bound to nothing, whose key press reaches the page after
    // any key press of the chord that leaked through.
    const press = async (keys, expected) => {
      await app.run(() => { window.__e2e.menu = []; window.__e2e.keys = []; });
      xdotool('windowfocus', '--sync', wid, 'key', keys, 'ctrl+shift+d', 'ctrl+shift+F9');
      await app.waitFor(() => window.__e2e.menu.includes('split') && window.__e2e.keys.includes('F9'),
        { timeoutMs: 20000, what: `the events of ${keys} and of the markers` });
      assert.deepEqual(await app.run(() => window.__e2e), { menu: [expected, 'split'], keys: ['F9'] });
    };
    const openCount = () => app.run(() => ({
      palette: document.querySelectorAll('.palette').length,
      drawers: document.querySelectorAll('.drawer').length,
    }));

    // The palette toggles: had the page acted on the key as well, it would be closed again.
    await press('ctrl+shift+k', 'palette');
    assert.deepEqual(await openCount(), { palette: 1, drawers: 0 });
    await press('ctrl+shift+k', 'palette');
    assert.deepEqual(await openCount(), { palette: 0, drawers: 0 });
    await press('ctrl+shift+n', 'new-host');
    assert.deepEqual(await openCount(), { palette: 0, drawers: 1 });
    // The back end changed nothing.
    assert.deepEqual(await app.run(() => __kelo.invoke('hosts_list', {})), [saved]);
  });

  await check('the security policy refuses a fetch to another origin', async () => {
    const outcome = await app.run(async () => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation',
        (e) => window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
      try { await fetch('http://127.0.0.1:9/'); return 'fetched'; } catch (e) { return e.name; }
    });
    const violations = await app.waitFor(() => window.__violations.length > 0 && window.__violations,
      { timeoutMs: 20000, what: 'the policy violation report' });
    assert.deepEqual({ outcome, violations }, { outcome: 'TypeError', violations: [{ directive: 'connect-src', blocked: 'http://127.0.0.1:9/' }] });
  });

  await check('hostile requests are refused at once and the program stays up', async () => {
    const fifo = path.join(work, 'fifo');
    execFileSync('mkfifo', [fifo]);
    // Raw message texts, as the bridge would post them: the page's own
    // JSON.stringify could not even write a request nested this deep.
    const deep = (n) => '['.repeat(n) + ']'.repeat(n);
    const message = (name, argsText) => `{"kind":"cmd","name":"${name}","args":${argsText}}`;
    const cases = [
      [message('host_save', `{"input":${deep(100000)}}`),
        'invalid args `input` for command `host_save`: nested more than 128 levels deep'],
      [message('snippet_save', '{"input":{"name":"n","command":"a","command":"b"}}'),
        'invalid args `input` for command `snippet_save`: duplicate field `command`'],
      [message('session_open_ssh', '{"request":{"hostId":"a","hostId":"b"},"cols":80,"rows":24}'),
        'invalid args `request` for command `session_open_ssh`: duplicate field `hostId`'],
      [message('key_import', JSON.stringify({ label: 'x', path: fifo })),
        { code: 'invalid_key', message: `No se pudo leer ${fifo}: not a regular file` }],
      [message('key_import', JSON.stringify({ label: 'x', path: '/dev/zero' })),
        { code: 'invalid_key', message: 'No se pudo leer /dev/zero: not a regular file' }],
    ];
    for (const [text, expected] of cases) {
      const r = await app.run(async (t) => {
        const start = performance.now();
        const answer = JSON.parse(await window.webkit.messageHandlers.kelo.postMessage(t));
        return { answer, ms: performance.now() - start };
      }, text);
      console.log(`  ${text.slice(0, 60)}: ${Math.round(r.ms)} ms`);
      assert.deepEqual(r.answer, { err: expected });
      // Asked for within 1 s; the bound leaves room for a loaded machine.
      assert.ok(r.ms < 2000, `answered after ${r.ms} ms`);
    }
    process.kill(app.pid, 0);
    assert.deepEqual(await app.run(() => __kelo.invoke('hosts_list', {})), [saved]);
  });
});

await withProgram('second run on the same data directory', dataHome, async (app) => {
  await check('a saved host is listed again after a restart', async () => {
    assert.ok(saved, 'no host was saved');
    assert.deepEqual(await app.run(() => __kelo.invoke('hosts_list', {})), [saved]);
    // The page's own start-up load shows it too (as its group on the hosts screen).
    await app.waitFor((group) => document.querySelector('main')?.innerText.includes(group),
      { timeoutMs: 20000, what: 'the saved host on the hosts screen' }, saved.group);
  });

  const shoot = async (name) => {
    const file = await screenshot(app, shotDir, name);
    const png = fs.readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    console.log(`  ${file}: ${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`);
  };

  await check('a screenshot of the window', () => shoot('kelo-e2e-window.png'));

  await check('the stored app theme sets the window theme and paints the page', async () => {
    const wid = xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^Kelo$');
    const variant = () => execFileSync('xprop', ['-id', wid, '_GTK_THEME_VARIANT'], { encoding: 'utf8' });
    for (const theme of ['dark', 'light']) {
      await app.run(async (t) => {
        const ui = (await __kelo.invoke('settings_get', { key: 'ui' })) || {};
        await __kelo.invoke('settings_set', { key: 'ui', value: { ...ui, appTheme: t } });
        setTimeout(() => location.reload(), 0);  // after this script has answered
      }, theme);
      // While the page reloads the driver may find no document: ask again.
      const loaded = Date.now() + 20000;
      for (;;) {
        const painted = await app.run((t) => document.documentElement.dataset.theme === t &&
          document.querySelectorAll('nav.sidebar button.nav-item').length > 0, theme).catch(() => false);
        if (painted) break;
        if (Date.now() > loaded) throw new Error(`the ${theme} page did not load`);
        await sleep(100);
      }
      // The toolkit marks a dark window with the variant "dark"; a light one has none.
      const isDark = () => variant().includes('"dark"');
      const end = Date.now() + 10000;
      while (isDark() !== (theme === 'dark') && Date.now() < end) await sleep(100);
      assert.equal(isDark(), theme === 'dark', variant());
      await shoot(`kelo-e2e-${theme}.png`);
    }
  });
});

fs.rmSync(work, { recursive: true, force: true });
console.log(`${state.failures ? `${state.failures} check(s) failed` : 'all checks passed'} in ${Date.now() - t0} ms`);
if (state.failures) {
  console.log(`output of the last run:\n${lastOutput.join('\n')}`);
  process.exit(1);
}
