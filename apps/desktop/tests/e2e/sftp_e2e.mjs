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
import { goTo, openSftpTab, pane, waitForCopies, waitForListing } from './sftp_rig.mjs';
import { runInProgram, screenshot, startRun } from './terminal_rig.mjs';

const { binary, shotDir, sshd, work, state, check } = await startRun('sftp_e2e');
const label = 'Archivos e2e';
// A few chunks of the transfer engine, so progress and chunking are on the road.
const payload = crypto.randomBytes(3 * 1024 * 1024 + 1234);
const fileName = `subida-${process.pid}.bin`;
const localDir = path.join(work, 'local');
const downloads = path.join(localDir, 'bajadas');
fs.mkdirSync(downloads, { recursive: true });
fs.writeFileSync(path.join(localDir, fileName), payload);

let remoteHome = null;
// The account outlives this run: take the uploaded file away again.
const cleanup = () => remoteHome && fs.rmSync(path.join(remoteHome, fileName), { force: true });
await runInProgram(state, { binary, work, sshd, cleanup }, run);

async function run(app) {
  const opened = await check('an SFTP tab from the hosts screen asks about the key, then lists the remote home', async () => {
    const home = await openSftpTab(app, sshd, label);
    assert.equal(home.error, null);
    assert.match(home.path, new RegExp(`/${sshd.user}$`));
    remoteHome = home.path;
  });
  if (!opened) return;

  await check('a local file uploads into the remote folder shown', async () => {
    await goTo(app, 'local', localDir);
    await app.click(`${pane('local')} .sftp-name span`, fileName);
    await app.click(`${pane('local')} .sftp-pane-head button`, 'Subir');
    await waitForCopies(app, fileName, 1);
    await waitForListing(app, 'remote', (l) => l.names.includes(fileName), `${fileName} in the remote folder`);
  });

  await check('the uploaded file downloads into another local folder unchanged', async () => {
    await goTo(app, 'local', downloads);
    await app.click(`${pane('remote')} .sftp-name span`, fileName);
    await app.click(`${pane('remote')} .sftp-pane-head button`, 'Descargar');
    await waitForCopies(app, fileName, 2);
    await waitForListing(app, 'local', (l) => l.names.includes(fileName), `${fileName} in the local folder`);
    assert.ok(fs.readFileSync(path.join(downloads, fileName)).equals(payload), 'the downloaded bytes differ');
  });

  await check('a screenshot of the file browser', async () => {
    console.log(`  ${await screenshot(app, shotDir, 'kelo-sftp-e2e.png')}`);
  });
}
