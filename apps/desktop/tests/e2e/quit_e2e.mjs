// Closing the window ends the program at once, whatever it is doing: a
// download over a slow link (1 MB/s through a relay in front of OpenSSH's sshd
// on loopback) and a connection waiting on the host-key question. The process
// must be gone within 2 s of the close; the download's file is then what it
// had of the remote file, from its start.
//   node quit_e2e.mjs <kelo binary> <kelo_test_sshd binary> [screenshot folder]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { goTo, openSftpTab, pane } from './sftp_rig.mjs';
import { checker, procStat, reloadPage, sleep, startProgram, startSshd } from './terminal_rig.mjs';

// The figure: the process is gone this soon after its window closed.
const QUIT_LIMIT_MS = 2000;
// The link's rate, each way, and how much of the download has arrived when the
// window closes (about 5 s into it).
const LINK_RATE = 1_000_000;
const UNDER_WAY = 5_000_000;

const [binary, sshdHelper] = process.argv.slice(2);
if (!binary || !sshdHelper) {
  console.error('usage: quit_e2e.mjs <kelo binary> <kelo_test_sshd binary> [screenshot folder]');
  process.exit(2);
}
const sshd = await startSshd(sshdHelper, ['--text-file', '100', '--relay-rate', String(LINK_RATE)]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-quit_e2e-'));
const state = checker();

// Closes the window and waits for the process to end, up to the limit;
// returns how long it took.
async function closeAndTime(app) {
  const t0 = Date.now();
  await app.close();
  for (;;) {
    const st = procStat(app.pid);
    const ms = Date.now() - t0;
    if (ms > QUIT_LIMIT_MS) throw new Error(`the program (${app.pid}) still ran ${ms} ms after its window closed`);
    if (!st || st.state === 'Z') return ms;
    await sleep(20);
  }
}

// One program run on a data directory of its own: `body` brings it to the
// state under test, then the window closes and the process must be gone in time.
async function quitWhile(name, body) {
  let app;
  const dataHome = path.join(work, name, 'data');
  await state.check(`closing the window ${name} ends the program within ${QUIT_LIMIT_MS} ms`, async () => {
    try {
      app = await startProgram(binary, dataHome);
      await body(app);
    } catch (e) {
      await app?.close().catch(() => {});
      throw new Error(`${e.stack || e}\nprogram output:\n${app?.output.join('\n') ?? ''}`);
    }
    const ms = await closeAndTime(app);
    console.log(`  gone ${ms} ms after the close`);
  });
}

try {
  const downloads = path.join(work, 'bajadas');
  fs.mkdirSync(downloads, { recursive: true });
  const source = sshd.textFile;
  const copy = path.join(downloads, path.basename(source));

  await quitWhile('during a download over a slow link', async (app) => {
    await openSftpTab(app, sshd, 'Lejano', sshd.relayPort);
    await goTo(app, 'local', downloads);
    await goTo(app, 'remote', path.dirname(source));
    await app.click(`${pane('remote')} .sftp-name span`, path.basename(source));
    await app.click(`${pane('remote')} .sftp-pane-head button`, 'Descargar');
    const end = Date.now() + 60000;
    while (!fs.existsSync(copy) || fs.statSync(copy).size < UNDER_WAY) {
      if (Date.now() > end) throw new Error(`the download did not get under way (${fs.existsSync(copy) ? fs.statSync(copy).size : 0} bytes)`);
      await sleep(100);
    }
  });
  await state.check('the cut download holds the start of the remote file', async () => {
    const got = fs.readFileSync(copy);
    console.log(`  ${got.length} of ${fs.statSync(source).size} bytes kept`);
    assert.ok(got.length < fs.statSync(source).size, 'the download ran to its end');
    const fd = fs.openSync(source, 'r');
    const start = Buffer.alloc(got.length);
    fs.readSync(fd, start, 0, got.length, 0);
    fs.closeSync(fd);
    assert.ok(got.equals(start), 'the local file is not a prefix of the remote one');
  });

  await quitWhile('with the host-key question open', async (app) => {
    await app.run((input) => __kelo.invoke('host_save', { input }), {
      label: 'Pregunta', hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' },
      group: null, password: sshd.password,
    });
    await reloadPage(app);
    await app.click('.host-card .host-main');
    await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
      { what: 'the host-key question' });
  });
} finally {
  await sshd.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(state.failures ? `${state.failures} check(s) failed` : 'all checks passed');
process.exit(state.failures ? 1 : 0);
