// The program in its real window against OpenSSH's client, side by side in one
// run (loopback sshd, same cipher), every figure the median of its rounds with
// the lowest and highest beside it:
//  1. terminal output: bytes per second of a remote `cat` of a large text file,
//     in rounds that interleave the program and `ssh -tt` into /dev/null. The
//     program is measured three ways: into the visible widget (from the Enter
//     key to the last line parsed); into the widget of a hidden tab (parsed,
//     not drawn); and through the same transport to a page channel that only
//     counts and acknowledges the bytes (no widget at all). Then Ctrl-C on a
//     remote `yes`: from the key to the last output the widget parsed, against
//     `ssh -tt yes` from the ^C byte to its last output;
//  2. memory (PSS, and private pages) of the program's processes idle, with 10
//     SSH terminal tabs and with 10 local terminal tabs, against 10 interactive
//     `ssh -tt` clients;
//  3. start-up: from the start of the process to the hosts screen painted with
//     its hosts.
// Run inside scripts/test-env.sh (display, keyring); needs root for sshd.
//   node window_bench.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder> [MB] [rounds]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  connectSavedHost, installParsedProbe, mb, parsed, parsedUntilQuiet, programMemory, pss, screenshot, sleep, startProgram,
  startedAt, startSshd, stopProgram, waitForPane, waitForTyped,
} from '../../apps/desktop/tests/e2e/terminal_rig.mjs';

const [binary, sshdHelper, shotDir, megabytesArg, roundsArg] = process.argv.slice(2);
if (!binary || !sshdHelper || !shotDir) {
  console.error('usage: window_bench.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder> [MB] [rounds]');
  process.exit(2);
}
const MEGABYTES = Number(megabytesArg ?? 100);
const ROUNDS = Number(roundsArg ?? 5);
const TABS = 10;
const CIPHER = 'aes128-gcm@openssh.com';  // what the program negotiates first
const MARK = 'KELO_BENCH_42_END';           // printed by `echo KELO_BENCH_$((6*7))_END`
const LABEL = 'Bench';

const sorted = (v) => [...v].sort((a, b) => a - b);
const median = (v) => sorted(v)[Math.floor(v.length / 2)];
// "median (min-max)" of the values, each written by `fmt`.
const spread = (v, fmt) => `${fmt(median(v))} (${fmt(sorted(v)[0])}-${fmt(sorted(v).at(-1))})`;

const sshd = await startSshd(sshdHelper, ['--text-file', String(MEGABYTES)]);
const fileBytes = fs.statSync(sshd.textFile).size;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-window-bench-'));
const command = `clear; cat ${sshd.textFile}; echo KELO_BENCH_$((6*7))_END`;

function sshArgs(tty, remote) {
  const args = ['-F', '/dev/null', '-o', 'BatchMode=yes', '-o', 'StrictHostKeyChecking=no',
    '-o', 'UserKnownHostsFile=/dev/null', '-o', 'LogLevel=ERROR', '-c', CIPHER, '-i', sshd.clientKey,
    '-p', String(sshd.port)];
  if (tty) args.push('-tt');
  args.push(`${sshd.user}@127.0.0.1`);
  if (remote) args.push(remote);
  return args;
}

// OpenSSH: the whole `ssh -tt ... cat` into /dev/null, less the same with `true`
// (connection and sign-in), so that both figures count the output only.
function peerSeconds(remote) {
  const t = process.hrtime.bigint();
  const r = spawnSync('ssh', sshArgs(true, remote), { stdio: ['ignore', fs.openSync('/dev/null', 'w'), 'pipe'] });
  if (r.status !== 0) throw new Error(`ssh ${remote}: ${r.status} ${r.stderr}`);
  return Number(process.hrtime.bigint() - t) / 1e9;
}

async function withProgram(name, body) {
  const app = await startProgram(binary, path.join(work, name));
  try {
    return await body(app);
  } finally {
    await stopProgram(app);
  }
}

const tabNamed = (app, title) => app.click('[role="tab"]', title);

// Opens one more terminal tab on the saved host from the hosts screen.
async function openHostTab(app, n) {
  await tabNamed(app, 'Inicio');
  await app.click('.host-card .host-main');
  await app.waitFor((count) => document.querySelectorAll('.terminal-tab').length === count,
    { timeoutMs: 30000, what: `terminal tab ${n}` }, n);
  await waitForPane(app, 0, (p) => p.status === 'connected' && p.text.endsWith('$ '), `the prompt of tab ${n}`);
}

// --- 1. terminal output ------------------------------------------------------------

// Seconds from Enter to the mark line in the widget's buffer of the (first) pane
// of terminal tab `tab`; with `hide`, the home screen is shown meanwhile.
async function widgetSeconds(app, round, hide) {
  await tabNamed(app, LABEL);
  await app.typeInPane(0, command);
  await waitForTyped(app, 0, command);
  const before = (await parsed(app)).total;
  await app.run(() => window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') window.__enterAt = Date.now();
  }, { capture: true, once: true }));
  app.pressKeys('Return');
  if (hide) await tabNamed(app, 'Inicio');
  // Cheap polls until nearly all of it was parsed, then look for the mark.
  const lines = fileBytes / 100;
  await app.waitFor((n) => window.__parsed.total >= n, { timeoutMs: 600000, what: 'the output' },
    before + fileBytes + lines - 256 * 1024);
  // Looked for in the page, so that nothing but the answer crosses the driver.
  const seenAt = await app.run(async (mark) => {
    const host = document.querySelector('.terminal-tab .pane-host');
    for (;;) {
      if (host.readTerminal().split('\n').includes(mark)) return Date.now();
      await new Promise((r) => setTimeout(r, 10));
    }
  }, MARK);
  if (round === 0 && !hide) console.log(`  ${await screenshot(app, shotDir, 'kelo-bench-cat.png')}`);
  const enterAt = await app.run(() => window.__enterAt);
  return (seenAt - enterAt) / 1000;
}

// The same output through the program's session and page channel, but to a
// channel that only counts and acknowledges what arrives: seconds from the
// command's write to the mark.
async function transportSeconds(app, hostId) {
  return app.run(async (id, remote, mark) => {
    // The last bytes of the stream, enough to hold the mark line and the prompt after it.
    const KEEP = 256;
    let tail = new Uint8Array(0);
    let done;
    const finished = new Promise((r) => { done = r; });
    const data = __kelo.channel((bytes) => {
      __kelo.ack(data, bytes.byteLength);
      if (bytes.byteLength >= KEEP) {
        tail = bytes.slice(-KEEP);
      } else {
        const joined = new Uint8Array(tail.length + bytes.byteLength);
        joined.set(tail);
        joined.set(bytes, tail.length);
        tail = joined.slice(-KEEP);
      }
      if (new TextDecoder().decode(tail).includes(`\n${mark}`)) done(Date.now());
    });
    const events = __kelo.channel(() => {});
    const opened = await __kelo.invoke('session_open_ssh', {
      request: { hostId: id }, cols: 120, rows: 40, onData: { __channel: data }, onEvent: { __channel: events },
    });
    // The prompt first, then the command.
    await new Promise((r) => setTimeout(r, 1000));
    const start = Date.now();
    await __kelo.invoke('session_write', { id: opened.sessionId, data: `${remote}\r` });
    const end = await finished;
    await __kelo.invoke('session_close', { id: opened.sessionId });
    __kelo.closeChannel(data);
    __kelo.closeChannel(events);
    return (end - start) / 1000;
  }, hostId, command, MARK);
}

// Ctrl-C on `yes` in the pane, once it has flooded for a second: milliseconds
// from the key to the last output the widget parsed (nothing more for 1.5 s).
async function ctrlCMs(app) {
  await tabNamed(app, LABEL);
  await app.typeInPane(0, 'yes');
  await waitForTyped(app, 0, 'yes');
  const before = (await parsed(app)).total;
  app.pressKeys('Return');
  await app.waitFor((n) => window.__parsed.total >= n, { timeoutMs: 30000, what: 'the flood' }, before + 1e6);
  await sleep(1000);
  const pressed = Date.now();
  app.pressKeys('ctrl+c');
  const last = await parsedUntilQuiet(app, pressed);
  await waitForPane(app, 0, (p) => p.text.endsWith('$ '), 'the prompt after Ctrl-C');
  return Math.max(0, last.lastAt - pressed);
}

// The same through OpenSSH's client: `ssh -tt yes` with its output read and
// dropped; ^C is written after a second, and the figure is the time from it
// to the last output (the client ends once `yes` has).
function peerCtrlCMs() {
  return new Promise((resolve, reject) => {
    const child = spawn('ssh', sshArgs(true, 'yes'), { stdio: ['pipe', 'pipe', 'ignore'] });
    let pressed = 0;
    let lastAt = 0;
    child.stdout.on('data', () => { lastAt = Date.now(); });
    const timer = setTimeout(() => {
      pressed = Date.now();
      child.stdin.write('\x03');
    }, 1000);
    const limit = setTimeout(() => child.kill(), 60000);  // ends as a failure below
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      clearTimeout(limit);
      if (code === null) reject(new Error('ssh -tt yes went on for a minute'));
      else if (!pressed) reject(new Error('ssh -tt yes ended before ^C'));
      else resolve(Math.max(0, lastAt - pressed));
    });
  });
}

const kinds = { widget: [], hidden: [], transport: [], peer: [] };
const ctrlC = { kelo: [], peer: [] };
await withProgram('throughput', async (app) => {
  await connectSavedHost(app, sshd, LABEL);
  await installParsedProbe(app);
  const hostId = await app.run(() => __kelo.invoke('hosts_list', {}).then((hosts) => hosts[0].id));
  const setup = median([0, 1, 2].map(() => peerSeconds('true')));
  console.log(`  ssh -tt connection and sign-in: ${setup.toFixed(2)} s, taken off its rounds`);
  for (let round = 0; round < ROUNDS; round++) {
    kinds.widget.push(await widgetSeconds(app, round, false));
    kinds.peer.push(peerSeconds(`cat ${sshd.textFile}`) - setup);
    kinds.hidden.push(await widgetSeconds(app, round, true));
    kinds.transport.push(await transportSeconds(app, hostId));
  }
  for (let round = 0; round < ROUNDS; round++) {
    ctrlC.kelo.push(await ctrlCMs(app));
    ctrlC.peer.push(await peerCtrlCMs());
  }
});

const rate = (seconds) => fileBytes / seconds / 1e6;
const peerRate = median(kinds.peer.map(rate));
const rateLine = (name, secs) => {
  const rates = secs.map(rate);
  return `  ${name.padEnd(30)} ${spread(rates, (r) => r.toFixed(1))} MB/s  ratio ${(median(rates) / peerRate).toFixed(2)}x`;
};
console.log(`terminal output, cat of ${mb(fileBytes)} MB of 100-byte text lines (${CIPHER}), median (min-max) of ${ROUNDS} interleaved rounds:`);
console.log(rateLine('kelo, into the widget', kinds.widget));
console.log(rateLine('kelo, hidden tab (parse only)', kinds.hidden));
console.log(rateLine('kelo, no widget (transport)', kinds.transport));
console.log(rateLine('ssh -tt > /dev/null', kinds.peer));
console.log(`Ctrl-C on a remote \`yes\`, from the key to the last output, median (min-max) of ${ROUNDS} interleaved rounds:`);
console.log(`  kelo, the widget parsed it      ${spread(ctrlC.kelo, (v) => `${Math.round(v)} ms`)}`);
console.log(`  ssh -tt, it reached stdout      ${spread(ctrlC.peer, (v) => `${Math.round(v)} ms`)}`);

// --- 2. memory ---------------------------------------------------------------------

const settle = () => sleep(3000);
const memory = {};
await withProgram('memory-ssh', async (app) => {
  await settle();
  memory.idle = programMemory(app.pid);
  await connectSavedHost(app, sshd, LABEL);
  for (let i = 2; i <= TABS; i++) await openHostTab(app, i);
  await settle();
  memory.ssh = programMemory(app.pid);
});
await withProgram('memory-local', async (app) => {
  for (let i = 1; i <= TABS; i++) {
    await app.click('button[aria-label="Nueva terminal local"]');
    await waitForPane(app, 0, (p) => p.status === 'connected', `local tab ${i}`);
  }
  await settle();
  memory.local = programMemory(app.pid);
});

// OpenSSH: 10 interactive clients, each with a shell waiting for input.
const clients = [];
for (let i = 0; i < TABS; i++) {
  const child = spawn('ssh', sshArgs(true), { stdio: ['pipe', 'pipe', 'ignore'] });
  clients.push(child);
  await new Promise((resolve) => child.stdout.once('data', resolve));
}
await settle();
const peerMemory = clients.reduce((sum, c) => sum + pss(c.pid), 0);
for (const c of clients) c.stdin.end('exit\n');
const ended = Promise.all(clients.map((c) => new Promise((r) => (c.exitCode !== null ? r() : c.once('exit', r)))));
if (await Promise.race([ended.then(() => true), sleep(10000).then(() => false)]) === false) {
  for (const c of clients) if (c.exitCode === null) c.kill();
}

const parts = (m) => m.each.map((p) => `${p.comm} ${mb(p.pss)}`).join(', ');
console.log('memory, PSS of all the program\'s processes (shells of local terminals not counted), and their private pages:');
const memoryLine = (name, m) => `  ${name.padEnd(28)} ${mb(m.total).padStart(8)} MB  private ${mb(m.private).padStart(6)} MB  (${parts(m)})`;
console.log(memoryLine('kelo idle', memory.idle));
console.log(memoryLine(`kelo, ${TABS} SSH terminal tabs`, memory.ssh));
console.log(memoryLine(`kelo, ${TABS} local terminal tabs`, memory.local));
console.log(`  ${TABS} ssh -tt clients         ${mb(peerMemory).padStart(8)} MB`);
console.log(`  per SSH tab over idle ${mb((memory.ssh.total - memory.idle.total) / TABS)} MB (private ${mb((memory.ssh.private - memory.idle.private) / TABS)} MB), per ssh client ${mb(peerMemory / TABS)} MB`);

// --- 3. start-up -------------------------------------------------------------------

// Milliseconds from the page's navigation start to the first frame that shows
// the hosts screen with its host card, looked for on every animation frame.
// The driver can only look once it is connected, so the card may already be
// there at the first look: the figure is then only an upper bound (`bound`).
const hostsPainted = (app) => app.run(() => new Promise((resolve) => {
  const bound = !!document.querySelector('.host-card');
  const look = () => {
    if (document.querySelector('.host-card')) requestAnimationFrame(() => resolve({ ms: performance.now(), bound }));
    else requestAnimationFrame(look);
  };
  look();
}));

// Per launch: process start to the page's navigation start (the native part),
// and navigation start to the hosts screen painted. The driver connects too late
// to see the first page's hosts screen appear, so the page part is taken from a
// reload of that same page; the sum stands for launch to hosts screen.
const startup = { native: [], page: [], total: [] };
let bounded = false;
for (let round = 0; round <= ROUNDS; round++) {
  await withProgram('startup', async (app) => {
    if (round === 0) {  // a stored host for the launches that follow
      await app.run((input) => __kelo.invoke('host_save', { input }), {
        label: LABEL, hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' }, group: null,
        password: null,
      });
      return;
    }
    const nativeMs = await app.run(() => performance.timeOrigin) - startedAt(app.pid);
    await hostsPainted(app);
    await app.run(() => {
      window.__reloading = true;
      setTimeout(() => location.reload(), 0);  // after this script has answered
    });
    let page;
    for (const end = Date.now() + 30000; !page && Date.now() < end;) {
      const fresh = await app.run(() => !window.__reloading).catch(() => false);
      if (fresh) page = await hostsPainted(app);
    }
    if (!page) throw new Error('the page did not load again');
    startup.native.push(nativeMs);
    startup.page.push(page.ms);
    startup.total.push(nativeMs + page.ms);
    bounded ||= page.bound;
  });
}
const ms = (v) => `${Math.round(v)} ms`;
console.log(`start-up, ${ROUNDS} launches, median (min-max):`);
console.log(`  process start to page navigation     ${spread(startup.native, ms)}`);
console.log(`  navigation to hosts screen painted   ${bounded ? '<= ' : ''}${spread(startup.page, ms)}`);
console.log(`  launch to hosts screen (sum)         ${bounded ? '<= ' : ''}${spread(startup.total, ms)}`);

await sshd.stop();
fs.rmSync(work, { recursive: true, force: true });
