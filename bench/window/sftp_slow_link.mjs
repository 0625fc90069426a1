// The file browser in its real window over a home uplink: OpenSSH's sshd on
// loopback behind the latency relay with a link rate (1 MB/s each way and a
// 50 ms round trip unless given). A large file goes up from the SFTP tab and
// comes back down, both must end "done" with the same SHA-256 as the source;
// then a second upload is cut by closing the tab some seconds in, and the
// file on the server must stop growing: what still reaches it after the tab
// closed is printed beside the bound.
// Run inside scripts/test-env.sh (display, keyring); needs root for sshd.
//   node sftp_slow_link.mjs <kelo binary> <kelo_test_sshd binary> <relay binary> [MB] [rate] [rtt ms] [close after s]
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { goTo, openSftpTab, pane, waitForCopies, waitForListing } from '../../apps/desktop/tests/e2e/sftp_rig.mjs';
import {
  answerDialog, checker, sleep, startProgram, startSshd, stopProgram,
} from '../../apps/desktop/tests/e2e/terminal_rig.mjs';

const [binary, sshdHelper, relayBinary, megabytesArg, rateArg, rttArg, closeArg] = process.argv.slice(2);
if (!binary || !sshdHelper || !relayBinary) {
  console.error('usage: sftp_slow_link.mjs <kelo binary> <kelo_test_sshd binary> <relay binary> [MB] [rate] [rtt ms] [close after s]');
  process.exit(2);
}
const MEGABYTES = Number(megabytesArg ?? 100);
const RATE = Number(rateArg ?? 1000000);
const RTT = Number(rttArg ?? 50);
const CLOSE_AFTER_S = Number(closeArg ?? 20);
// What may still reach the server after the tab closed: the requests already
// handed to the connection when it closed, no more.
const AFTER_CLOSE_BOUND = 2 * 1000 * 1000;
// Longest a copy may take: the link's time for it, three times over.
const COPY_LIMIT_MS = (MEGABYTES * 1e6 / RATE) * 3000 + 60000;
const LABEL = 'Enlace lento';

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function startRelay(target) {
  const port = await freePort();
  const relay = spawn(relayBinary, [String(port), String(target), String(RTT / 2), String(RATE)], { stdio: 'inherit' });
  for (let i = 0; i < 500; i++) {
    const up = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (up) return { port, stop: () => relay.kill('SIGTERM') };
    await sleep(10);
  }
  relay.kill('SIGTERM');
  throw new Error('the relay did not start');
}

const sshd = await startSshd(sshdHelper);
const relay = await startRelay(sshd.port);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-sftp-slow-'));
const state = checker();
const localDir = path.join(work, 'local');
const downloads = path.join(localDir, 'bajadas');
fs.mkdirSync(downloads, { recursive: true });
const names = [`grande-${process.pid}.bin`, `cortado-${process.pid}.bin`];
for (const name of names) {
  const file = fs.openSync(path.join(localDir, name), 'w');
  for (let i = 0; i < MEGABYTES; i++) fs.writeSync(file, crypto.randomBytes(1000 * 1000));
  fs.closeSync(file);
}
console.log(`SFTP in the window over ${RTT} ms RTT through the latency relay on a link of ${RATE} bytes/s, ${MEGABYTES} MB`);

let app;
let remoteHome = null;
try {
  app = await startProgram(binary, path.join(work, 'data'));
  await state.check('an SFTP tab on the far host lists the remote home', async () => {
    remoteHome = (await openSftpTab(app, sshd, LABEL, relay.port)).path;
  });

  const [whole, cut] = names;
  await state.check(`${MEGABYTES} MB up, then down: both done, the same SHA-256`, async () => {
    await goTo(app, 'local', localDir);
    let t0 = Date.now();
    await app.click(`${pane('local')} .sftp-name span`, whole);
    await app.click(`${pane('local')} .sftp-pane-head button`, 'Subir');
    await waitForCopies(app, whole, 1, COPY_LIMIT_MS);
    console.log(`  upload: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    await waitForListing(app, 'remote', (l) => l.names.includes(whole), `${whole} in the remote folder`);
    await goTo(app, 'local', downloads);
    t0 = Date.now();
    await app.click(`${pane('remote')} .sftp-name span`, whole);
    await app.click(`${pane('remote')} .sftp-pane-head button`, 'Descargar');
    await waitForCopies(app, whole, 2, COPY_LIMIT_MS);
    console.log(`  download: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    const source = sha256(path.join(localDir, whole));
    const up = sha256(path.join(remoteHome, whole));
    const down = sha256(path.join(downloads, whole));
    console.log(`  sha256: source ${source}, on the server ${up}, downloaded ${down}`);
    if (up !== source || down !== source) throw new Error('the copies differ from the source');
  });

  await state.check(`closing the tab ${CLOSE_AFTER_S} s into an upload stops it`, async () => {
    await goTo(app, 'local', localDir);
    await app.click(`${pane('local')} .sftp-name span`, cut);
    await app.click(`${pane('local')} .sftp-pane-head button`, 'Subir');
    const onServer = path.join(remoteHome, cut);
    const size = () => (fs.existsSync(onServer) ? fs.statSync(onServer).size : 0);
    await app.waitFor(() => document.querySelector('.sftp-transfer-name') !== null, { what: 'the upload under way' });
    await sleep(CLOSE_AFTER_S * 1000);
    await app.click('.tab-strip button', `Cerrar SFTP · ${LABEL}`);
    await answerDialog(app, 'Cerrar');  // the session is still open
    await app.waitFor(() => document.querySelector('.sftp-tab') === null, { what: 'the SFTP tab closed' });
    const atClose = size();
    // The file stops growing: the same size for 5 s on end.
    let last = atClose;
    let still = Date.now();
    const end = Date.now() + 120000;
    while (Date.now() - still < 5000 && Date.now() < end) {
      await sleep(250);
      const now = size();
      if (now !== last) {
        last = now;
        still = Date.now();
      }
    }
    const after = last - atClose;
    console.log(`  on the server at the close: ${atClose} bytes; afterwards ${after} bytes more (bound ${AFTER_CLOSE_BOUND})`);
    if (after > AFTER_CLOSE_BOUND) throw new Error(`${after} bytes reached the server after the tab closed`);
  });
} finally {
  if (app) await state.check('closing the window ends the program', () => stopProgram(app));
  relay.stop();
  await sshd.stop();
  if (remoteHome) for (const name of names) fs.rmSync(path.join(remoteHome, name), { force: true });
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(state.failures ? `${state.failures} check(s) failed` : 'all checks passed');
process.exit(state.failures ? 1 : 0);
