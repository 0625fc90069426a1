// The page as a user drives it, in the real window against OpenSSH's sshd on
// loopback: the end line of a shell that ends right after a burst of output,
// Ctrl+digit tab switches that reach nothing else, Escape on a prompt over a
// drawer, and a quick connect with no key file and no agent that signs in with a
// password. Every click and key press goes through the X server.
//   node page_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { connectSavedHost, hasLine, panes, runInProgram, startRun, waitForPane, xdotool } from './terminal_rig.mjs';

// The program signs in with what this machine offers: no agent, no default key file.
delete process.env.SSH_AUTH_SOCK;
const keyFiles = ['id_ed25519', 'id_ecdsa', 'id_rsa'].map((n) => path.join(os.homedir(), '.ssh', n));

const { binary, sshd, work, state, check } = await startRun('page_e2e', { shots: false });
const target = `${sshd.user}@127.0.0.1:${sshd.port}`;
const END_LINE = 'la shell terminó con código 3 Pulsa Enter para reconectar.';

const dialogTitle = (app) => app.run(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent ?? null);
const waitForDialog = (app, title) => app.waitFor((t) => document.querySelector('[role="dialog"] .dialog-title')?.textContent === t,
  { timeoutMs: 60000, what: `the dialog «${title}»` }, title);
const noDialog = (app) => app.waitFor(() => !document.querySelector('[role="dialog"]'),
  { timeoutMs: 20000, what: 'the dialog to close' });
const activeTab = (app) => app.run(() => document.querySelector('[role="tab"][aria-selected="true"] .tab-title')?.textContent ?? null);
const waitForActiveTab = (app, title) => app.waitFor((t) => document.querySelector('[role="tab"][aria-selected="true"] .tab-title')?.textContent === t,
  { timeoutMs: 20000, what: `the tab «${title}» to be active` }, title);

await runInProgram(state, { binary, work, sshd }, run);

async function run(app) {
  const ready = await check('a saved host with its password connects', async () => {
    await app.run(() => __kelo.invoke('key_generate', { label: 'e2e' }));
    await app.run((input) => __kelo.invoke('host_save', { input }), {
      label: 'Sin contraseña', hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' }, group: null,
    });
    await connectSavedHost(app, sshd, 'Servidor e2e');
  });
  if (!ready) return;

  await check('exit 3 right after a burst of output: the end line comes last, 10 runs out of 10', async () => {
    for (let run = 1; run <= 10; run++) {
      const before = (await panes(app))[0];
      const command = `seq 1 1000; echo burst-${run}; exit 3`;
      await app.typeInPane(0, `${command}\n`);
      // What this run printed: the lines after its command.
      const printed = (text) => {
        const lines = text.trimEnd().split('\n').map((l) => l.trimEnd());
        const at = lines.findLastIndex((l) => l.endsWith(command));
        return at < 0 ? [] : lines.slice(at + 1);
      };
      const ended = await waitForPane(app, 0, (p) => p.status === 'closed' && printed(p.text).includes(`burst-${run}`)
        && printed(p.text).includes(END_LINE), `the end of run ${run}`);
      const lines = printed(ended.text);
      const after = lines.slice(lines.indexOf(`burst-${run}`) + 1).filter((l) => l !== '');
      // Only the shell's own goodbye may come between the last output and the end line.
      assert.deepEqual(after.filter((l) => l !== 'logout'), [END_LINE], `run ${run}: ${JSON.stringify(lines.slice(-6))}`);
      assert.equal(lines.at(-1), END_LINE, `run ${run}`);

      app.pressKeys('Return');  // the widget still has the focus
      await waitForPane(app, 0, (p) => p.status === 'connected' && p.sessionId !== before.sessionId && p.text.endsWith('$ '),
        `the reconnection after run ${run}`);
    }
  });

  await check('Ctrl+3 in an SSH pane running cat -v switches tabs, and the pane receives nothing', async () => {
    await app.click('button[aria-label="Nueva terminal local"]');
    await waitForActiveTab(app, 'Terminal local');
    await waitForPane(app, 0, (p) => p.status === 'connected', 'the local terminal');
    app.pressKeys('ctrl+2');
    await waitForActiveTab(app, 'Servidor e2e');

    // A line typed before the shell has handed the terminal back to line
    // mode stays unfinished for cat: the line printed just before cat starts
    // says the terminal is ready.
    await app.typeInPane(0, 'echo cat-$((6*7)); cat -v\n');
    await waitForPane(app, 0, (p) => hasLine(p.text, 'cat-42'), 'cat to start');
    await app.typeInPane(0, 'a\n');
    // What follows the command: the terminal's echo of each typed line and cat's copy,
    // which shows any control byte as ^ and a letter.
    const catLines = (text) => {
      const lines = text.split('\n').map((l) => l.trimEnd());
      return lines.slice(lines.findLastIndex((l) => l === 'cat-42') + 1).filter((l) => l !== '');
    };
    await waitForPane(app, 0, (p) => catLines(p.text).includes('a'), 'cat to get a line');
    // No tab 3 yet for Ctrl+4 (the quit byte) and Ctrl+8 (DEL); Ctrl+3 (ESC) is the local tab.
    app.pressKeys('ctrl+4', 'ctrl+8', 'ctrl+3');
    await waitForActiveTab(app, 'Terminal local');
    app.pressKeys('ctrl+2');
    await waitForActiveTab(app, 'Servidor e2e');
    await app.typeInPane(0, 'fin\n');
    const pane = await waitForPane(app, 0, (p) => catLines(p.text).filter((l) => l === 'fin').length === 2, 'cat to copy the next line');
    const lines = catLines(pane.text);
    assert.deepEqual(lines.filter((l) => l !== 'a' && l !== 'fin'), [], JSON.stringify(lines));
    assert.deepEqual(lines.slice(-2), ['fin', 'fin']);
    assert.equal(pane.status, 'connected');
    app.pressKeys('ctrl+c');
    await waitForPane(app, 0, (p) => p.text.trimEnd().endsWith('$'), 'the prompt after cat');
  });

  await check('Escape on the key installation\'s password prompt answers the prompt and leaves the drawer open', async () => {
    await app.click('[role="tab"]', 'Inicio');
    await app.pointAt('.host-card .host-label-text', 'Sin contraseña');
    xdotool('click', '3');
    await app.click('[role="menuitem"]', 'Instalar llave del Keychain…');
    await app.locate('form.drawer[aria-label="Instalar llave en un servidor"]');
    await app.click('form.drawer button[type="submit"]', 'Instalar');
    await waitForDialog(app, `Contraseña para ${target}`);
    app.pressKeys('Escape');
    await noDialog(app);
    await app.waitFor(() => document.querySelector('form.drawer button[type="submit"]')?.textContent === 'Instalar',
      { timeoutMs: 20000, what: 'the installation to end' });
    const drawer = await app.run(() => {
      const form = document.querySelector('form.drawer[aria-label="Instalar llave en un servidor"]');
      return form && { alerts: form.querySelectorAll('[role="alert"]').length, notice: !!document.querySelector('.notice') };
    });
    assert.deepEqual(drawer, { alerts: 0, notice: false });
    app.pressKeys('Escape');
    await app.waitFor(() => !document.querySelector('form.drawer'), { timeoutMs: 20000, what: 'the drawer to close' });
  });

  await check('a quick connect with no key file and no agent asks for the password and connects', async () => {
    const present = keyFiles.filter((f) => fs.existsSync(f));
    assert.deepEqual(present, [], 'this run needs a home without default key files');
    await app.fillField('input[aria-label="Buscar hosts o conectar"]', target);
    app.pressKeys('Return');
    await waitForActiveTab(app, target);
    await waitForDialog(app, `Contraseña para ${target}`);
    await app.fillField('[role="dialog"] input[type="password"]', sshd.password);
    await app.click('[role="dialog"] button[type="submit"]', 'Continuar');
    await noDialog(app);
    const pane = await waitForPane(app, 0, (p) => p.status === 'connected' && p.text.endsWith('$ '), 'the quick session');
    assert.ok(!pane.text.includes('ssh-agent no disponible'), pane.text);
    assert.equal(await dialogTitle(app), null);
    assert.equal(await activeTab(app), target);
  });
}
