// What the file-browser window tests and benchmarks share: an SFTP tab opened
// from the hosts screen, the panes of the SFTP tab shown, their listings once
// settled, moving a pane to a folder, and waiting for finished copies.
import { answerDialog, reloadPage, sleep } from './terminal_rig.mjs';

export const pane = (side) => `.sftp-tab:not([hidden]) .sftp-pane-${side}`;

// Names listed in a pane once its listing has settled.
export const listed = (app, side) => app.run((sel) => {
  const table = document.querySelector(`${sel} .sftp-table`);
  if (!table || table.getAttribute('aria-busy') === 'true') return null;
  return {
    path: document.querySelector(`${sel} .sftp-path input`).value,
    names: [...table.querySelectorAll('.sftp-name span')].map((e) => e.textContent),
    error: table.querySelector('[role="alert"]')?.textContent ?? null,
  };
}, pane(side));

export async function waitForListing(app, side, predicate, what) {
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
    await sleep(100);
  }
}

// Types a folder into a pane's path field and waits for its listing.
export async function goTo(app, side, folder) {
  await app.fillField(`${pane(side)} .sftp-path input`, folder);
  app.pressKeys('Return');
  return waitForListing(app, side, (l) => l.path === folder, `the listing of ${folder}`);
}

// Waits until `count` copies named `name` are finished; a failed one ends the wait.
export async function waitForCopies(app, name, count, timeoutMs = 60000) {
  const done = await app.waitFor((n, c) => {
    const failed = document.querySelector('.sftp-transfer-error .sftp-transfer-meta');
    if (failed) return { error: failed.textContent };
    const finished = [...document.querySelectorAll('.sftp-transfer-done .sftp-transfer-name')].filter((e) => e.textContent === n);
    return finished.length >= c ? { ok: true } : null;
  }, { timeoutMs, what: `${count} finished copies of ${name}` }, name, count);
  if (done.error) throw new Error(`a copy failed: ${done.error}`);
}

// Saves a password host for the account at `port` (sshd's own unless given),
// opens an SFTP tab on it from the hosts screen, trusts the server's key and
// returns the remote home folder's listing.
export async function openSftpTab(app, sshd, label, port = sshd.port) {
  await app.run((input) => __kelo.invoke('host_save', { input }), {
    label, hostname: '127.0.0.1', port, username: sshd.user, auth: { kind: 'password' }, group: null,
    password: sshd.password,
  });
  await reloadPage(app);  // the page's store lists it
  await app.pointAt('.host-card .host-main');  // the card shows its actions under the pointer
  await app.click('.host-card button', `SFTP en ${label}`);
  await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
    { timeoutMs: 30000, what: 'the host-key question' });
  await answerDialog(app, 'Confiar y conectar');
  return waitForListing(app, 'remote', (l) => l.path.startsWith('/'), 'the remote home folder');
}
