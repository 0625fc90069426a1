// The terminal's everyday input in the real window: paste and copy through
// the system clipboard owned by another X client (xclip), large pastes into
// SSH terminals with echo on and off, Ctrl-C during a long paste (into the
// shell, and into a raw reader with bracketed paste on), and a storm
// of window resizes ending with the program seeing the last size. Every key
// press and click goes through the X server; the program runs with its real
// back end against OpenSSH's sshd on loopback.
//   node terminal_input_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  connectSavedHost, hasLine, panes, reloadPage, runInProgram, sleep, startRun, waitForPane, waitForTyped, xdotool,
} from './terminal_rig.mjs';

const { binary, sshd, work, state, check } = await startRun('terminal_input_e2e');
// Files the remote shell writes, in a folder the test account may write and
// this test may read (the server is this machine).
const drop = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-input-drop-'));
fs.chmodSync(drop, 0o777);

// --- the clipboard of another X client ---------------------------------------------

let owner = null;
// Makes xclip own the clipboard with `text`, offering UTF8_STRING only (as many
// X programs do), until another client takes it.
async function ownClipboard(text) {
  await disownClipboard();
  owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'UTF8_STRING', '-i', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.exited = new Promise((resolve) => owner.once('exit', resolve));
  owner.stdin.end(text);
  // This xclip owns the clipboard once it has read its text: only then does the
  // clipboard offer its two types alone (the program's own offers many more).
  const end = Date.now() + 30000;
  while (clipboardText(['-t', 'TARGETS'])?.split('\n').filter(Boolean).sort().join() !== 'TARGETS,UTF8_STRING') {
    if (Date.now() > end) throw new Error('xclip did not take the clipboard');
    await sleep(50);
  }
}
async function disownClipboard() {
  if (!owner) return;
  owner.kill();
  await owner.exited;
  owner = null;
}
function clipboardText(extra = []) {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o', ...extra],
      { encoding: 'utf8', timeout: 10000, maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;  // nobody owns it
  }
}
async function waitForClipboard(want, what) {
  const end = Date.now() + 10000;
  for (;;) {
    const got = clipboardText();
    if (got === want) return;
    if (Date.now() > end) throw new Error(`the clipboard holds ${JSON.stringify(got?.slice(0, 200))}, not ${what}`);
    await sleep(50);
  }
}

// --- the active terminal pane ---------------------------------------------------------

const pane = '.terminal-tab:not([hidden]) .pane:nth-child(1) .pane-host';

// The widget's columns and rows, and the screen rectangle of its cells.
const widget = (app) => app.run((sel) => {
  const host = document.querySelector(sel);
  const screen = host.querySelector('.xterm-screen').getBoundingClientRect();
  return { ...host.terminalSize(), left: screen.left, top: screen.top, width: screen.width, height: screen.height,
    inner: [innerWidth, innerHeight] };
}, pane);

// Clicks into the pane and waits until its widget has the keyboard.
async function focusPane(app) {
  await app.click(pane);
  await app.waitFor(() => document.activeElement?.matches('.terminal-tab:not([hidden]) .xterm-helper-textarea'),
    { timeoutMs: 10000, what: 'the focus in the terminal' });
}

// Runs a line in the shell and returns the first line of its output that
// matches `pattern`.
async function runLine(app, line, pattern, timeoutMs = 60000) {
  app.typeText(`${line}\n`);
  const after = (text) => {
    const at = text.lastIndexOf(`${line}\n`);
    return at < 0 ? [] : text.slice(at + line.length + 1).split('\n');
  };
  const found = await waitForPane(app, 0, (p) => after(p.text).some((l) => pattern.test(l)), `the output of «${line}»`, timeoutMs);
  return after(found.text).find((l) => pattern.test(l));
}

// Double-clicks the word at a cell of the visible screen (row from the top).
async function doubleClickCell(app, row, col) {
  const w = await widget(app);
  await app.pointAtPage({ x: w.left + (col + 0.5) * (w.width / w.cols), y: w.top + (row + 0.5) * (w.height / w.rows), inner: w.inner });
  xdotool('click', '--repeat', '2', '--delay', '80', '1');
}

// Finds a line of the pane's text that equals `line` and double-clicks its first word.
async function selectWordOfLine(app, line) {
  const text = (await panes(app))[0].text.split('\n');
  const row = text.findLastIndex((l) => l.trimEnd() === line);
  assert.ok(row >= 0, `«${line}» is not on the screen`);
  await doubleClickCell(app, row, 1);
}

// Text of `bytes` bytes in lines of 99 characters and a line feed, with a final line feed.
function pasteText(bytes, line = (i) => `${i}`.padStart(8, '0') + '-'.repeat(90)) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const l = line(i);
    lines.push(l);
    size += l.length + 1;
  }
  return `${lines.join('\n')}\n`;
}

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

// Records the page's size changes sent to the back end (of every session) and
// when each was answered.
const recordResizes = (app) => app.run(() => {
  if (window.__resizes) return;
  window.__resizes = [];
  const handler = window.webkit.messageHandlers.kelo;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    const result = post(text);
    const m = JSON.parse(text);
    if (m.name === 'session_resize') {
      const entry = { id: m.args.id, cols: m.args.cols, rows: m.args.rows, done: false };
      window.__resizes.push(entry);
      result.finally(() => { entry.done = true; });
    }
    return result;
  };
});

// Resizes the window 50 times, 2 ms apart, in one run of xdotool (the last
// one waited for); then asks the program running in the pane for its
// terminal's size once the page has the window's last size and the widget's
// size has been sent last and answered. The widget may still fit itself once
// more after that (the page lays out a frame later on a loaded machine), so
// the question is asked again while the widget keeps changing; a size applied
// out of order would stay wrong however often it is asked.
async function resizeStorm(app) {
  const [, gw, gh] = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', app.wid));
  const [iw, ih] = await app.run(() => [innerWidth, innerHeight]);
  const chain = [];
  let last;
  for (let i = 0; i < 50; i++) {
    last = [Number(gw) - 200 + ((i * 37) % 300), Number(gh) - 150 + ((i * 53) % 200)];
    chain.push('windowsize', ...(i === 49 ? ['--sync'] : []), app.wid, String(last[0]), String(last[1]), 'sleep', '0.002');
  }
  xdotool(...chain);
  const inner = [last[0] - (Number(gw) - iw), last[1] - (Number(gh) - ih)];
  const settled = () => app.waitFor(([sel, w, h]) => {
    if (innerWidth !== w || innerHeight !== h) return null;
    const host = document.querySelector(sel);
    const sent = window.__resizes.findLast((r) => r.id === host.dataset.sessionId);
    const now = host.terminalSize();
    return sent && sent.done && sent.cols === now.cols && sent.rows === now.rows ? `${now.rows}x${now.cols}` : null;
  }, { timeoutMs: 30000, what: `the page at ${inner[0]}x${inner[1]} and its last size change answered` }, [pane, ...inner]);
  let widgetSize = await settled();
  for (let attempt = 1; ; attempt++) {
    const program = (await runLine(app, `stty size | sed "s/ /x/;s/^/${attempt}:/"`, new RegExp(`^${attempt}:\\d+x\\d+$`))).trim().slice(String(attempt).length + 1);
    const now = await settled();
    if (now === widgetSize || attempt === 5) return { widget: now, program };
    widgetSize = now;
  }
}

await runInProgram(state, {
  binary, work, sshd, cleanup: () => {
    owner?.kill();
    fs.rmSync(drop, { recursive: true, force: true });
  },
}, run);

async function run(app) {
  await app.run((value) => __kelo.invoke('settings_set', { key: 'ui', value }), { copyOnSelect: true, rightClickPaste: true });
  const key = await app.run(() => __kelo.invoke('key_generate', { label: 'copiable' }));
  await connectSavedHost(app, sshd, 'Servidor e2e');  // reloads the page, which reads the settings and keys
  await recordResizes(app);
  await focusPane(app);

  await check('Ctrl+Shift+V and right-click paste the text of another program', async () => {
    await ownClipboard('echo pegado-$((6*7))');
    app.pressKeys('ctrl+shift+v');
    await waitForTyped(app, 0, 'echo pegado-$((6*7))');
    app.pressKeys('Return');
    await waitForPane(app, 0, (p) => hasLine(p.text, 'pegado-42'), 'the pasted line to run');
    await ownClipboard('echo derecho-$((5*5))');
    await app.pointAt(pane);
    xdotool('click', '3');
    await waitForTyped(app, 0, 'echo derecho-$((5*5))');
    app.pressKeys('Return');
    await waitForPane(app, 0, (p) => hasLine(p.text, 'derecho-25'), 'the pasted line to run');
  });

  await check('copy on select, Ctrl+Shift+C and right click with a selection fill the clipboard for other programs', async () => {
    await runLine(app, 'echo seleccion-$((2*3))', /^seleccion-6$/);
    await ownClipboard('otra cosa');
    await selectWordOfLine(app, 'seleccion-6');
    await waitForClipboard('seleccion-6', 'the word selected');
    await ownClipboard('otra cosa');
    app.pressKeys('ctrl+shift+c');
    await waitForClipboard('seleccion-6', 'the selection copied with Ctrl+Shift+C');
  });

  await check('the public-key copy button fills the clipboard', async () => {
    await ownClipboard('otra cosa');
    app.pressKeys('ctrl+1');
    await app.click('nav.sidebar button.nav-item', 'Keychain');
    await app.click('.key-actions button[aria-label="Copiar llave pública"]');
    await waitForClipboard(key.publicKey, 'the public key');
    app.pressKeys('ctrl+2');  // back to the terminal tab
    await focusPane(app);
  });

  const big = pasteText(300_000);
  for (const echo of ['echo', '-echo']) {
    for (let round = 1; round <= 3; round++) {
      await check(`300 KB pasted into cat with ${echo} arrive whole (round ${round})`, async () => {
        const file = path.join(drop, `paste-${echo}-${round}`);
        await ownClipboard(big);
        await focusPane(app);
        app.typeText(`stty ${echo}; echo listo-$((${round}*11)); cat > ${file}; stty echo; echo fin-$((${round}+1))\n`);
        await waitForPane(app, 0, (p) => p.text.includes(`listo-${round * 11}`), 'cat to start');
        app.pressKeys('ctrl+shift+v');
        const end = Date.now() + 60000;
        while (!fs.existsSync(file) || fs.statSync(file).size < big.length) {
          if (Date.now() > end) {
            throw new Error(`${fs.existsSync(file) ? fs.statSync(file).size : 0} of ${big.length} bytes arrived;`
              + ` the pane ends with ${JSON.stringify((await panes(app))[0].text.slice(-300))}`);
          }
          if ((await panes(app))[0].status !== 'connected') throw new Error('the session ended');
          await sleep(100);
        }
        app.pressKeys('ctrl+d');
        await waitForPane(app, 0, (p) => p.text.includes(`fin-${round + 1}`), 'cat to end');
        assert.equal(sha256(fs.readFileSync(file, 'utf8')), sha256(big));
        assert.equal((await panes(app))[0].status, 'connected');
      });
    }
  }

  await check('Ctrl-C during a 5 MB paste stops it, and no pasted line reaches the shell', async () => {
    // Every line would print "fuga-N" if the shell ever ran it.
    await ownClipboard(pasteText(5_000_000, (i) => `echo fuga-${i}`.padEnd(99, ' ')));
    await focusPane(app);
    app.typeText('echo listo-$((7*7)); cat > /dev/null\n');
    await waitForPane(app, 0, (p) => p.text.includes('listo-49'), 'cat to start');
    app.pressKeys('ctrl+shift+v');
    // A key pressed while the paste is under way: the clipboard's text reaches
    // the page some time after the key (longer on a loaded machine), and an
    // interrupt before it would find no paste to stop. The terminal echoes
    // what cat is given.
    await waitForPane(app, 0, (p) => p.text.includes('echo fuga-'), 'the paste under way');
    const t0 = Date.now();
    app.pressKeys('ctrl+c');
    // The interrupt also flushes the terminal's output still queued, which can
    // take the newline after the last echoed line: ^C then overwrites its start.
    await waitForPane(app, 0, (p) => /\^C[^\n]*\n[^\n]*\$ $/.test(p.text), 'the prompt after Ctrl-C', 60000);
    console.log(`  prompt back ${Date.now() - t0} ms after Ctrl-C`);
    await runLine(app, 'echo sigue-$((8+1))', /^sigue-9$/);
    assert.ok(!/^fuga-\d+$/m.test((await panes(app))[0].text), 'a pasted line ran in the shell');
  });

  await check('Ctrl-C while a 2 MB paste reaches a raw reader ends the paste before the interrupt', async () => {
    // Reads raw keys with bracketed paste on, as editors do, a little at a
    // time (so a long paste waits on it), until the interrupt's byte; says
    // when a paste has begun to arrive; then writes down everything it read.
    const reader = path.join(drop, 'lector.py');
    const seen = path.join(drop, 'lector.out');
    fs.writeFileSync(reader, [
      'import os, sys, termios, time, tty',
      'saved = termios.tcgetattr(0)',
      'tty.setraw(0)',
      'os.write(1, b"\\x1b[?2004hlector-listo\\r\\n")',
      'data = bytearray()',
      'while b"\\x03" not in data:',
      '    chunk = os.read(0, 4096)',
      '    if not chunk: break',
      '    if not data and chunk.startswith(b"\\x1b[200~"): os.write(1, b"pegando\\r\\n")',
      '    data += chunk',
      '    time.sleep(0.02)',
      'os.write(1, b"\\x1b[?2004l")',
      'termios.tcsetattr(0, termios.TCSADRAIN, saved)',
      'open(sys.argv[1] + ".part", "wb").write(data)',
      'os.rename(sys.argv[1] + ".part", sys.argv[1])',
    ].join('\n'));
    const paste = pasteText(2_000_000);
    await ownClipboard(paste);
    await focusPane(app);
    app.typeText(`python3 ${reader} ${seen}\n`);
    await waitForPane(app, 0, (p) => p.text.includes('lector-listo'), 'the reader to start');
    app.pressKeys('ctrl+shift+v');
    // The clipboard's 2 MB can take a while to reach the page on a loaded
    // machine: the key is pressed once the paste is arriving.
    await waitForPane(app, 0, (p) => p.text.includes('pegando'), 'the paste to reach the reader');
    app.pressKeys('ctrl+c');
    const end = Date.now() + 60000;
    while (!fs.existsSync(seen)) {
      if (Date.now() > end) throw new Error('the reader never read the interrupt');
      await sleep(100);
    }
    const got = fs.readFileSync(seen);
    const start = got.indexOf('\x1b[200~');
    const close = got.indexOf('\x1b[201~');
    console.log(`  the reader got ${got.length} bytes of a ${paste.length}-byte paste`);
    assert.equal(start, 0, 'the paste does not begin with its start mark');
    assert.ok(got.length < paste.length, 'the paste went out whole before the interrupt');
    assert.ok(close > 0, 'the reader never saw the paste\'s end mark');
    assert.equal(got.indexOf(3), close + '\x1b[201~'.length, 'the interrupt does not follow the end mark');
    assert.equal(got.length, close + '\x1b[201~'.length + 1, 'something followed the interrupt');
    await runLine(app, 'echo sigue-$((8+2))', /^sigue-10$/);
  });

  await check('a resize storm ends with the SSH program seeing the last size', async () => {
    await runLine(app, 'echo listo-$((1+1))', /^listo-2$/);
    const { widget: size, program } = await resizeStorm(app);
    assert.equal(program, size);
  });

  await check('a resize storm ends with the local program seeing the last size', async () => {
    app.pressKeys('ctrl+shift+t');
    await waitForPane(app, 0, (p) => p.status === 'connected' && /[$#] $/.test(p.text), 'the local prompt');
    await focusPane(app);
    const { widget: size, program } = await resizeStorm(app);
    assert.equal(program, size);
  });
}
