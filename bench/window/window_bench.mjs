// The program in its real window against OpenSSH's client, side by side in one
// run (loopback sshd, same cipher):
//  1. terminal output: bytes per second of a remote `cat` of a large text file
//     into the terminal widget (from the Enter key to the last line parsed,
//     seen in the page), against `ssh -tt` doing the same into /dev/null;
//  2. memory (PSS) of the program's processes idle and with 10 terminal tabs,
//     against 10 interactive `ssh -tt` clients.
// Run inside scripts/test-env.sh (display, keyring); needs root for sshd.
//   node window_bench.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder> [MB] [rounds]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  connectSavedHost, installParsedProbe, mb, parsed, programMemory, pss, screenshot, sleep, startProgram,
  startSshd, stopProgram, waitForPane, waitForTyped,
} from '../../apps/desktop/tests/e2e/terminal_rig.mjs';

const [binary, sshdHelper, shotDir, megabytesArg, roundsArg] = process.argv.slice(2);
if (!binary || !sshdHelper || !shotDir) {
  console.error('usage: window_bench.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder> [MB] [rounds]');
  process.exit(2);
}
const MEGABYTES = Number(megabytesArg ?? 200);
const ROUNDS = Number(roundsArg ?? 3);
const TABS = 10;
const CIPHER = 'aes128-gcm@openssh.com';  // what the program negotiates first
const MARK = 'KELO_BENCH_42_END';           // printed by `echo KELO_BENCH_$((6*7))_END`

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const sshd = await startSshd(sshdHelper, ['--text-file', String(MEGABYTES)]);
const fileBytes = fs.statSync(sshd.textFile).size;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-window-bench-'));

function sshArgs(tty, command) {
  const args = ['-F', '/dev/null', '-o', 'BatchMode=yes', '-o', 'StrictHostKeyChecking=no',
    '-o', 'UserKnownHostsFile=/dev/null', '-o', 'LogLevel=ERROR', '-c', CIPHER, '-i', sshd.clientKey,
    '-p', String(sshd.port)];
  if (tty) args.push('-tt');
  args.push(`${sshd.user}@127.0.0.1`);
  if (command) args.push(command);
  return args;
}

// OpenSSH: the whole `ssh -tt ... cat` into /dev/null, less the same with `true`
// (connection and sign-in), so that both figures count the output only.
function peerSeconds(command) {
  const t = process.hrtime.bigint();
  const r = spawnSync('ssh', sshArgs(true, command), { stdio: ['ignore', fs.openSync('/dev/null', 'w'), 'pipe'] });
  if (r.status !== 0) throw new Error(`ssh ${command}: ${r.status} ${r.stderr}`);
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

// --- 1. terminal output ------------------------------------------------------------

async function connectHost(app) {
  await connectSavedHost(app, sshd, 'Bench');
  await installParsedProbe(app);
  // The Enter key that starts a command, as the page sees it.
  await app.run(() => window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') window.__enterAt = Date.now();
  }, true));
}

// Seconds from Enter to the mark line in the widget's buffer.
async function oursSeconds(app, round) {
  const command = `clear; cat ${sshd.textFile}; echo KELO_BENCH_$((6*7))_END`;
  await app.typeInPane(0, command);
  await waitForTyped(app, 0, command);
  const before = (await parsed(app)).total;
  app.pressKeys('Return');
  // Cheap polls until nearly all of it was parsed, then look for the mark.
  const lines = fileBytes / 100;
  await app.waitFor((n) => window.__parsed.total >= n, { timeoutMs: 600000, what: 'the output' },
    before + fileBytes + lines - 256 * 1024);
  // Looked for in the page, so that nothing but the answer crosses the driver.
  const seenAt = await app.run(async (mark) => {
    const host = document.querySelector('.terminal-tab:not([hidden]) .pane-host');
    for (;;) {
      if (host.readTerminal().split('\n').includes(mark)) return Date.now();
      await new Promise((r) => setTimeout(r, 10));
    }
  }, MARK);
  if (round === 0) console.log(`  ${await screenshot(app, shotDir, 'kelo-bench-cat.png')}`);
  const enterAt = await app.run(() => window.__enterAt);
  return (seenAt - enterAt) / 1000;
}

const ours = [];
await withProgram('throughput', async (app) => {
  await connectHost(app);
  for (let round = 0; round < ROUNDS; round++) ours.push(await oursSeconds(app, round));
});
const setup = median([0, 1, 2].map(() => peerSeconds('true')));
const peer = [];
for (let round = 0; round < ROUNDS; round++) peer.push(peerSeconds(`cat ${sshd.textFile}`) - setup);

const oursRate = fileBytes / median(ours) / 1e6;
const peerRate = fileBytes / median(peer) / 1e6;
console.log(`terminal output, cat of ${mb(fileBytes)} MB of 100-byte text lines (${CIPHER}), median of ${ROUNDS}:`);
console.log(`  kelo, into the widget  ${oursRate.toFixed(1).padStart(8)} MB/s  (${ours.map((s) => s.toFixed(2)).join(', ')} s)`);
console.log(`  ssh -tt > /dev/null    ${peerRate.toFixed(1).padStart(8)} MB/s  (${peer.map((s) => s.toFixed(2)).join(', ')} s, setup ${setup.toFixed(2)} s taken off)`);
console.log(`  ratio                  ${(oursRate / peerRate).toFixed(3).padStart(8)}x`);

// --- 2. memory ---------------------------------------------------------------------

const settle = () => sleep(3000);
let idle;
let busy;
await withProgram('memory', async (app) => {
  await settle();
  idle = programMemory(app.pid);
  for (let i = 0; i < TABS; i++) {
    await app.click('button[aria-label="Nueva terminal local"]');
    await waitForPane(app, 0, (p) => p.status === 'connected', `local tab ${i + 1}`);
  }
  await settle();
  busy = programMemory(app.pid);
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
console.log('memory, PSS of all the program\'s processes (shells of local terminals not counted):');
console.log(`  kelo idle              ${mb(idle.total).padStart(8)} MB  (${parts(idle)})`);
console.log(`  kelo, ${TABS} terminal tabs ${mb(busy.total).padStart(8)} MB  (${parts(busy)})`);
console.log(`  ${TABS} ssh -tt clients     ${mb(peerMemory).padStart(8)} MB`);
console.log(`  ratio (${TABS} tabs)          ${(busy.total / peerMemory).toFixed(1).padStart(8)}x; per tab over idle ${mb((busy.total - idle.total) / TABS)} MB, per ssh client ${mb(peerMemory / TABS)} MB`);

await sshd.stop();
fs.rmSync(work, { recursive: true, force: true });
