// The file browser end to end in the real window: an SFTP tab opened from the
// hosts screen asks about the server's key, lists the remote home folder, and
// a file uploaded from the local pane comes back unchanged when downloaded
// into another local folder. Real back end, test keyring (scripts/test-env.sh)
// and OpenSSH's sshd on loopback; every click and key press goes through the
// X server.
//   node sftp_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { answerDialog, reloadPage, runInProgram, screenshot, startRun } from './terminal_rig.mjs';

const { binary, shotDir, sshd, work, state, check } = await startRun('sftp_e2e');
const label = 'Archivos e2e';
// A few chunks of the transfer engine, so progress and chunking are on the road.
const payload = crypto.randomBytes(3 * 1024 * 1024 + 1234);
const fileName = `subida-${process.pid}.bin`;
const localDir = path.join(work, 'local');
const downloads = path.join(localDir, 'bajadas');
fs.mkdirSync(downloads, { recursive: true });
fs.writeFileSync(path.join(localDir, fileName), payload);

const pane = (side) => `.sftp-tab:not([hidden]) .sftp-pane-${side}`;

// Names listed in a pane once its listing has settled.
const listed = (app, side) => app.run((sel) => {
  const table = document.querySelector(`${sel} .sftp-table`);
  if (!table || table.getAttribute('aria-busy') === 'true') return null;
  return {
    path: document.querySelector(`${sel} .sftp-path input`).value,
    names: [...table.querySelectorAll('.sftp-name span')].map((e) => e.textContent),
    error: table.querySelector('[role="alert"]')?.textContent ?? null,
  };
}, pane(side));

async function waitForListing(app, side, predicate, what) {
  const end = Date.now() + 60000;
  let last;
  for (;;) {
    last = await listed(app, side);
    if (last && predicate(last)) return last;
    if (Date.now() > end) {
      const seen = await app.run((sel) => ({
        dialog: document.querySelector('[role="dialog"]')?.textContent ?? null,
        pane: document.querySelector(sel)?.textContent.slice(0, 300) ?? null,
      }), pane(side));
      throw new Error(`timed out waiting for ${what}; ${side} pane: ${JSON.stringify(last)}; seen: ${JSON.stringify(seen)}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Types a folder into a pane's path field and waits for its listing.
async function goTo(app, side, folder) {
  await app.fillField(`${pane(side)} .sftp-path input`, folder);
  app.pressKeys('Return');
  return waitForListing(app, side, (l) => l.path === folder, `the listing of ${folder}`);
}

// Waits until `count` copies of the file are finished; a failed one ends the wait.
async function waitForCopies(app, count) {
  const done = await app.waitFor((name, n) => {
    const failed = document.querySelector('.sftp-transfer-error .sftp-transfer-meta');
    if (failed) return { error: failed.textContent };
    const finished = [...document.querySelectorAll('.sftp-transfer-done .sftp-transfer-name')].filter((e) => e.textContent === name);
    return finished.length >= n ? { ok: true } : null;
  }, { timeoutMs: 60000, what: `${count} finished copies of ${fileName}` }, fileName, count);
  assert.equal(done.error, undefined, `a copy failed: ${done.error}`);
}

let remoteHome = null;
// The account outlives this run: take the uploaded file away again.
const cleanup = () => remoteHome && fs.rmSync(path.join(remoteHome, fileName), { force: true });
await runInProgram(state, { binary, work, sshd, cleanup }, run);

async function run(app) {
  const opened = await check('an SFTP tab from the hosts screen asks about the key, then lists the remote home', async () => {
    await app.run((input) => __kelo.invoke('host_save', { input }), {
      label, hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' }, group: null,
      password: sshd.password,
    });
    await reloadPage(app);  // the page's store lists it
    await app.pointAt('.host-card .host-main');  // the card shows its actions under the pointer
    await app.click('.host-card button', `SFTP en ${label}`);
    await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
      { timeoutMs: 30000, what: 'the host-key question' });
    await answerDialog(app, 'Confiar y conectar');
    const home = await waitForListing(app, 'remote', (l) => l.path.startsWith('/'), 'the remote home folder');
    assert.equal(home.error, null);
    assert.match(home.path, new RegExp(`/${sshd.user}$`));
    remoteHome = home.path;
  });
  if (!opened) return;

  await check('a local file uploads into the remote folder shown', async () => {
    await goTo(app, 'local', localDir);
    await app.click(`${pane('local')} .sftp-name span`, fileName);
    await app.click(`${pane('local')} .sftp-pane-head button`, 'Subir');
    await waitForCopies(app, 1);
    await waitForListing(app, 'remote', (l) => l.names.includes(fileName), `${fileName} in the remote folder`);
  });

  await check('the uploaded file downloads into another local folder unchanged', async () => {
    await goTo(app, 'local', downloads);
    await app.click(`${pane('remote')} .sftp-name span`, fileName);
    await app.click(`${pane('remote')} .sftp-pane-head button`, 'Descargar');
    await waitForCopies(app, 2);
    await waitForListing(app, 'local', (l) => l.names.includes(fileName), `${fileName} in the local folder`);
    assert.ok(fs.readFileSync(path.join(downloads, fileName)).equals(payload), 'the downloaded bytes differ');
  });

  await check('a screenshot of the file browser', async () => {
    console.log(`  ${await screenshot(app, shotDir, 'kelo-sftp-e2e.png')}`);
  });
}
