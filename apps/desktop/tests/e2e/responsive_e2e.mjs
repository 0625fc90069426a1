// The window never waits on slow work: while a key with a costly KDF is
// imported, and while the keyring answers every call seconds late (a stand-in
// Secret Service alone on a session bus of this test's own), the real program
// answers hosts_list at once and the page keeps painting.
//   node responsive_e2e.mjs <kelo binary> <kelo_slow_secret_service> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { checker, startProgram, stopProgram } from './terminal_rig.mjs';

const [binary, slowService] = process.argv.slice(2);
if (!binary || !slowService) {
  console.error('usage: responsive_e2e.mjs <kelo binary> <kelo_slow_secret_service> <screenshot folder>');
  process.exit(2);
}

// How late an answer of hosts_list may be while slow work runs (the issue's
// figure), and the longest pause between two painted frames.
const LIST_LIMIT_MS = 100;
const FRAME_GAP_LIMIT_MS = 250;
const KDF_ROUNDS = 600;
const KEYRING_DELAY_MS = 5000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-responsive-'));
const state = checker();
const { check } = state;
const t0 = Date.now();
const outputs = [];

// --- keys ------------------------------------------------------------------------

const passphrase = 'clave-lenta';
const slowKey = path.join(work, 'id_600');
execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-a', String(KDF_ROUNDS), '-N', passphrase, '-C', 'lenta',
  '-f', slowKey], { stdio: 'ignore' });
const plainKey = path.join(work, 'id_16');
execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', passphrase, '-C', 'normal', '-f', plainKey],
  { stdio: 'ignore' });

// The 16-round key with its rounds (after the magic, the cipher and kdf
// names, the options' length and the salt) set to 2^31.
function withRounds(text, rounds) {
  const lines = text.trim().split('\n');
  const blob = Buffer.from(lines.slice(1, -1).join(''), 'base64');
  let at = 'openssh-key-v1\0'.length;
  const skip = () => { at += 4 + blob.readUInt32BE(at); };
  skip(); skip(); at += 4; skip();
  assert.equal(blob.readUInt32BE(at), 16);
  blob.writeUInt32BE(rounds, at);
  const body = blob.toString('base64').match(/.{1,70}/g).join('\n');
  return `${lines[0]}\n${body}\n${lines.at(-1)}\n`;
}
const hugeKey = path.join(work, 'id_huge');
fs.writeFileSync(hugeKey, withRounds(fs.readFileSync(plainKey, 'utf8'), 2 ** 31), { mode: 0o600 });

// --- the probe ---------------------------------------------------------------------

// Runs one command in the page and, until it answers, asks for hosts_list
// again and again and counts painted frames. Reports the command's outcome,
// how long it took, every list's answer time and the longest frame gap.
const probe = (app, command, args) => app.run(async (cmd, a) => {
  const started = performance.now();
  let done = false;
  let frames = 0;
  let lastFrame = performance.now();
  let maxGap = 0;
  const gaps = [];
  const frame = () => {
    const now = performance.now();
    if (now - lastFrame > 60) gaps.push([Math.round(lastFrame - started), Math.round(now - lastFrame)]);
    maxGap = Math.max(maxGap, now - lastFrame);
    lastFrame = now;
    frames++;
    if (!done) requestAnimationFrame(frame);
  };
  // Counted from a frame painted before the command starts.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  lastFrame = performance.now();
  requestAnimationFrame(frame);
  const job = __kelo.invoke(cmd, a).then((v) => ({ resolved: v }), (e) => ({ rejected: e }));
  job.then(() => { done = true; });
  const lists = [];
  while (!done) {
    const asked = performance.now();
    const hosts = await __kelo.invoke('hosts_list', {});
    lists.push({ ms: performance.now() - asked, hosts });
    await new Promise((r) => setTimeout(r, 25));
  }
  const outcome = await job;
  return {
    outcome,
    tookMs: Math.round(performance.now() - started),
    listMs: lists.map((l) => Math.round(l.ms)),
    listed: lists.map((l) => l.hosts),
    frames,
    maxGapMs: Math.round(maxGap),
    gaps,
  };
}, command, args);

function summary(r) {
  const sorted = [...r.listMs].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${r.tookMs} ms; hosts_list answered ${r.listMs.length} times, median ${median} ms, ` +
    `slowest ${sorted.at(-1)} ms; ${r.frames} frames, longest gap ${r.maxGapMs} ms` +
    (r.gaps.length ? ` (gaps over 60 ms [at, ms]: ${JSON.stringify(r.gaps)})` : '');
}

function assertResponsive(r) {
  assert.ok(r.listMs.length >= 3, `only ${r.listMs.length} lists during ${r.tookMs} ms`);
  // On a loaded two-core machine the scheduler may hold one answer past the
  // figure; a window waiting on the work would hold them all for seconds.
  const late = r.listMs.filter((ms) => ms >= LIST_LIMIT_MS).length;
  assert.ok(late <= r.listMs.length / 100, `${late} of ${r.listMs.length} lists took ${LIST_LIMIT_MS} ms or more`);
  assert.ok(Math.max(...r.listMs) < 3 * LIST_LIMIT_MS, `hosts_list took up to ${Math.max(...r.listMs)} ms`);
  assert.ok(r.maxGapMs < FRAME_GAP_LIMIT_MS, `no frame for ${r.maxGapMs} ms`);
}

async function withProgram(name, dataHome, body) {
  let app;
  await check(`${name}: the program starts`, async () => { app = await startProgram(binary, dataHome); });
  if (!app) return;
  try {
    await body(app);
  } finally {
    outputs.push(...app.output);
    await check(`${name}: closing the window ends the program`, () => stopProgram(app));
  }
}

// --- a costly KDF, on the test environment's own keyring --------------------------

await withProgram('slow key', path.join(work, 'data-keys'), async (app) => {
  await check(`a key of ${KDF_ROUNDS} rounds imports while hosts_list answers at once and frames keep coming`,
    async () => {
      const r = await probe(app, 'key_import', { label: 'lenta', path: slowKey, passphrase });
      console.log(`  import of the ${KDF_ROUNDS}-round key: ${summary(r)}`);
      assert.ok('resolved' in r.outcome, JSON.stringify(r.outcome));
      assert.equal(r.outcome.resolved.hasPassphrase, true);
      assert.equal(r.outcome.resolved.label, 'lenta');
      assertResponsive(r);
      const keys = await app.run(() => __kelo.invoke('keys_list', {}));
      assert.deepEqual(keys.map((k) => k.label), ['lenta']);
    });

  await check('a key asking for 2^31 rounds is refused within 1 s, with its reason', async () => {
    const r = await probe(app, 'key_import', { label: 'enorme', path: hugeKey, passphrase });
    console.log(`  import of the 2^31-round key: ${summary(r)}`);
    assert.deepEqual(r.outcome.rejected, {
      code: 'invalid_key',
      message: 'llave privada inválida: pide 2147483648 rondas de bcrypt para descifrarse y Kelo acepta hasta ' +
        '1000 (ssh-keygen usa 16); vuelve a cifrarla con ssh-keygen -p -a 100',
    });
    assert.ok(r.tookMs < 1000, `refused after ${r.tookMs} ms`);
    const keys = await app.run(() => __kelo.invoke('keys_list', {}));
    assert.deepEqual(keys.map((k) => k.label), ['lenta']);
  });
});

// --- a keyring that answers every call 5 s late ------------------------------------

function startChild(command, args, env) {
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'], env });
  const first = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`${command} ended with ${code}`)));
  });
  return { child, first };
}

const bus = startChild('dbus-daemon', ['--session', '--nofork', '--print-address=1'], process.env);
const address = (await bus.first).trim();
const keyring = startChild(slowService, [String(KEYRING_DELAY_MS)],
  { ...process.env, DBUS_SESSION_BUS_ADDRESS: address });
assert.equal(await keyring.first, 'ready');
const ownBus = process.env.DBUS_SESSION_BUS_ADDRESS;
process.env.DBUS_SESSION_BUS_ADDRESS = address;  // handed on by the driver to the program

try {
  await withProgram('slow keyring', path.join(work, 'data-keyring'), async (app) => {
    await check(`a host saved into a keyring ${KEYRING_DELAY_MS / 1000} s late per call: hosts_list answers at ` +
      'once, frames keep coming, and the host is listed only once whole', async () => {
      const input = {
        label: 'Lento', hostname: 'lento.example.internal', port: 22, username: 'ana',
        auth: { kind: 'password' }, password: 'secreto-lento',
      };
      const r = await probe(app, 'host_save', { input });
      console.log(`  save into the slow keyring: ${summary(r)}`);
      assertResponsive(r);
      assert.ok(r.tookMs >= KEYRING_DELAY_MS, `answered after ${r.tookMs} ms`);
      // Either way, never a host without its secret: listed only with the
      // password saved, and only when the save succeeded.
      const seen = r.listed.flat();
      if ('resolved' in r.outcome) {
        assert.equal(r.outcome.resolved.savedSecrets.password, true);
        for (const h of seen) assert.equal(h.savedSecrets.password, true);
        const hosts = await app.run(() => __kelo.invoke('hosts_list', {}));
        assert.deepEqual(hosts.map((h) => [h.label, h.savedSecrets.password]), [['Lento', true]]);
      } else {
        console.log(`  the save failed: ${JSON.stringify(r.outcome.rejected)}`);
        assert.match(r.outcome.rejected.message, /llavero del sistema: el servicio de secretos no respondió/);
        assert.deepEqual(seen, []);
        assert.deepEqual(await app.run(() => __kelo.invoke('hosts_list', {})), []);
      }
    });
  });
} finally {
  process.env.DBUS_SESSION_BUS_ADDRESS = ownBus;
  keyring.child.stdin.end();
  bus.child.kill();
}

fs.rmSync(work, { recursive: true, force: true });
console.log(`${state.failures ? `${state.failures} check(s) failed` : 'all checks passed'} in ${Date.now() - t0} ms`);
if (state.failures) {
  console.log(`program output:\n${outputs.join('\n')}`);
  process.exit(1);
}
