// Terminals end to end in the real window: a host saved through the host
// editor, the host-key question and the password prompt, typing into SSH and
// local terminals, the end of a shell and reconnecting with Enter, split panes
// and closing a connected tab. The program runs with its real back end and the
// test keyring (scripts/test-env.sh) against OpenSSH's sshd on loopback; every
// click and key press goes through the X server.
//   node terminal_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import {
  answerDialog, hasLine, panes, procStat, runInProgram, screenshot, startRun, waitForPane,
} from './terminal_rig.mjs';

const { binary, shotDir, sshd, work, state, check } = await startRun('terminal_e2e');
const label = 'Servidor e2e';
const target = `${sshd.user}@127.0.0.1:${sshd.port}`;

// The visible dialog's title and texts, or null.
const dialog = (app) => app.run(() => {
  const d = document.querySelector('[role="dialog"]');
  if (!d) return null;
  return {
    title: d.querySelector('.dialog-title')?.textContent,
    text: d.querySelector('p')?.textContent ?? '',
    terms: [...d.querySelectorAll('dt')].map((e) => e.textContent),
    fingerprints: [...d.querySelectorAll('dd')].map((e) => e.textContent),
  };
});
async function waitForDialog(app, title) {
  try {
    await app.waitFor((t) => document.querySelector('[role="dialog"] .dialog-title')?.textContent === t,
      { timeoutMs: 60000, what: `the dialog «${title}»` }, title);
  } catch (e) {
    const seen = { dialog: await dialog(app), panes: (await panes(app)).map((p) => ({ ...p, text: p.text.slice(-800) })) };
    throw new Error(`${e.message}; instead: ${JSON.stringify(seen)}`);
  }
}
const noDialog = (app) => app.waitFor(() => !document.querySelector('[role="dialog"]'),
  { timeoutMs: 20000, what: 'the dialog to close' });

// Waits for the first pane to connect. A question asked instead (the password
// again, say) ends the wait at once with its text.
async function waitForConnected(app) {
  const seen = await app.waitFor(() => {
    const d = document.querySelector('[role="dialog"]');
    if (d) return { dialog: d.textContent };
    const host = document.querySelector('.terminal-tab:not([hidden]) .pane[data-pane-id] .pane-host');
    return host?.dataset.status === 'connected' ? { connected: true } : null;
  }, { timeoutMs: 60000, what: 'the pane to connect' });
  assert.equal(seen.dialog, undefined, `a dialog was shown instead: ${seen.dialog}`);
  return (await panes(app))[0];
}

// Records the title of every dialog that appears from now on.
const recordDialogs = (app) => app.run(() => {
  window.__dialogs = [];
  new MutationObserver(() => {
    for (const t of document.querySelectorAll('[role="dialog"] .dialog-title'))
      if (!window.__dialogs.includes(t.textContent)) window.__dialogs.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true });
});

const hostsList = (app) => app.run(() => __kelo.invoke('hosts_list', {}));

await runInProgram(state, { binary, work, sshd }, run);

async function run(app) {
  let host;
  const saved = await check('a host filled in the host editor is saved and listed', async () => {
    await app.click('button', 'Nuevo host');
    await app.locate('form.drawer[aria-label="Nuevo host"]');
    await app.fillField(await app.field('Dirección'), '127.0.0.1');
    await app.fillField(await app.field('Puerto'), String(sshd.port));
    await app.fillField(await app.field('Usuario'), sshd.user);
    await app.fillField(await app.field('Nombre'), label);
    await app.click('form.drawer [role="radio"]', 'Contraseña');
    await app.click('form.drawer button[type="submit"]', 'Guardar');
    await app.waitFor(() => !document.querySelector('form.drawer'), { timeoutMs: 20000, what: 'the editor to close' });
    await app.locate('.notice', `${label} guardado.`);
    await app.locate('.host-card .host-label-text', label);
    const listed = await hostsList(app);
    assert.equal(listed.length, 1);
    host = listed[0];
    assert.deepEqual(
      { label: host.label, hostname: host.hostname, port: host.port, username: host.username, auth: host.auth,
        savedSecrets: host.savedSecrets },
      { label, hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' },
        savedSecrets: { password: false, privateKey: false, passphrase: false } });
  });
  if (!saved) return;

  // A password host with nothing saved asks for the password before connecting;
  // the host key is asked about during the connection.
  const givePassword = async () => {
    await waitForDialog(app, `Contraseña para ${target}`);
    await app.fillField('[role="dialog"] input[type="password"]', sshd.password);
    await app.click('[role="dialog"] label.checkbox');
    await app.waitFor(() => document.querySelector('[role="dialog"] input[type="checkbox"]').checked,
      { timeoutMs: 10000, what: 'the remember box to be ticked' });
    await app.click('[role="dialog"] button[type="submit"]', 'Continuar');
    await waitForDialog(app, '¿Confías en este servidor?');
  };

  const refused = await check('an unknown host key is asked about; refusing it shows the refusal in the pane', async () => {
    await app.click('.host-card .host-main');
    await app.locate('[role="tab"][aria-selected="true"] .tab-title', label);
    await givePassword();
    const d = await dialog(app);
    assert.equal(d.text, `Es la primera vez que te conectas a 127.0.0.1:${sshd.port}. Comprueba que la huella coincide con la del servidor.`);
    assert.deepEqual(d.terms, ['Huella (ssh-ed25519)']);
    assert.deepEqual(d.fingerprints, [sshd.hostFingerprint]);
    const pane = (await panes(app))[0];
    assert.ok(hasLine(pane.text, `Conectando a ${target}…`), pane.text);
    assert.equal(pane.status, 'connecting');

    await app.click('[role="dialog"] button', 'Cancelar');
    await noDialog(app);
    await waitForPane(app, 0, (p) => p.status === 'closed' && hasLine(p.text, '✗ la host key del servidor no fue aceptada')
      && hasLine(p.text, 'Pulsa Enter para reintentar.'), 'the refusal in the pane');
    assert.deepEqual(await app.run(() => __kelo.invoke('known_hosts_list', {})), []);
    const [h] = await hostsList(app);
    assert.equal(h.savedSecrets.password, false, 'nothing is remembered from a refused connection');
  });
  if (!refused) return;

  const connected = await check('Enter retries: the password (remembered) and trusting the key connect', async () => {
    const pane = (await panes(app))[0];
    await app.typeInPane(0, '\n');
    await givePassword();
    await answerDialog(app, 'Confiar y conectar');
    const now = await waitForConnected(app);
    assert.equal(now.id, pane.id, 'the same pane');
    assert.ok(now.sessionId, 'a session id');
    await app.locate('[role="tab"][aria-selected="true"] .status-light.status-connected');

    const [known] = await app.run(() => __kelo.invoke('known_hosts_list', {}));
    assert.deepEqual([known.host, known.port, known.fingerprint], ['127.0.0.1', sshd.port, sshd.hostFingerprint]);
    const [h] = await hostsList(app);
    assert.equal(h.savedSecrets.password, true, 'the typed password is remembered');
  });
  if (!connected) return;

  await check('typed text reaches the shell and its output shows in the terminal', async () => {
    await app.typeInPane(0, 'echo kelo-$((6*7))-ok\n');
    await waitForPane(app, 0, (p) => hasLine(p.text, 'kelo-42-ok'), 'the echo output');
  });

  await check('exit 3 shows the end reason; Enter reconnects in the same pane and asks nothing', async () => {
    const before = (await panes(app))[0];
    await app.typeInPane(0, 'exit 3\n');
    // The widget parses the pane's own lines a moment after the status changes.
    await waitForPane(app, 0, (p) => p.status === 'closed'
      && hasLine(p.text, 'la shell terminó con código 3 Pulsa Enter para reconectar.'), 'the end reason');
    await app.locate('[role="tab"][aria-selected="true"] .status-light.status-closed');

    await recordDialogs(app);
    app.pressKeys('Return');  // the widget still has the focus
    const connecting = (text) => text.split('\n').filter((l) => l === `Conectando a ${target}…`).length;
    const again = await waitForPane(app, 0, (p) => p.status === 'connected' && connecting(p.text) === 3, 'the reconnection');
    assert.equal(again.id, before.id, 'the same pane');
    assert.notEqual(again.sessionId, before.sessionId, 'a new session');
    assert.deepEqual(await app.run(() => window.__dialogs), [], 'no question was asked');
    await app.typeInPane(0, 'echo again-$((1+1))\n');

    await waitForPane(app, 0, (p) => hasLine(p.text, 'again-2'), 'output of the new session');
  });

  await check('keys typed on the hosts screen never reach the terminal hidden behind it', async () => {
    await app.typeInPane(0, '');
    app.pressKeys('ctrl+1');
    await app.waitFor(() => document.querySelector('.terminal-tab').hidden, { what: 'the terminal to be hidden' });
    await app.run(() => {
      window.__keyUps = 0;
      document.addEventListener('keyup', () => window.__keyUps++, true);
    });
    app.typeText('echo fuga');
    await app.waitFor(() => window.__keyUps >= 9, { what: 'the page to handle the keys' });
    await app.click('[role="tab"]', label);
    await app.typeInPane(0, 'echo sano-$((3*3))\n');
    const pane = await waitForPane(app, 0, (p) => /sano-9$/m.test(p.text), 'the echo output');
    assert.ok(!pane.text.includes('fuga'), pane.text.split('\n').filter((l) => l.includes('sano')).join('\n'));
  });

  await check('the hosts screen marks the connected host', async () => {
    await app.click('[role="tab"]', 'Inicio');
    await app.locate('.host-card .host-online[aria-label="conectado"]');
  });

  const shellPids = [];
  const local = await check('a local terminal tab runs the user\'s shell', async () => {
    await app.click('button[aria-label="Nueva terminal local"]');
    await app.locate('[role="tab"][aria-selected="true"] .tab-title', 'Terminal local');
    const pane = await waitForPane(app, 0, (p) => p.status === 'connected', 'the local terminal');
    assert.ok(!pane.text.includes('Conectando'), pane.text);
    await app.typeInPane(0, 'echo "shell=$(readlink -f /proc/$$/exe) pid=$$"\n');
    const shell = fs.realpathSync(os.userInfo().shell);
    const done = await waitForPane(app, 0, (p) => /^shell=\S+ pid=\d+$/m.test(p.text), 'the shell line');
    const [, exe, pid] = /^shell=(\S+) pid=(\d+)$/m.exec(done.text);
    assert.equal(exe, shell);
    assert.equal(procStat(pid)?.ppid, app.pid, 'the shell is the program\'s child');
    shellPids.push(Number(pid));
  });

  await check('a split pane opens a second session of its own', async () => {
    assert.ok(local, 'no local tab');
    await app.click('.terminal-tab:not([hidden]) button[aria-label="Dividir panel"]');
    const second = await waitForPane(app, 1, (p) => p.status === 'connected', 'the second pane');
    const first = (await panes(app))[0];
    assert.notEqual(second.sessionId, first.sessionId);
    await app.typeInPane(1, 'echo "second=$((2+3)) pid=$$"\n');
    const done = await waitForPane(app, 1, (p) => /^second=5 pid=\d+$/m.test(p.text), 'the second pane\'s output');
    const pid = Number(/^second=5 pid=(\d+)$/m.exec(done.text)[1]);
    assert.ok(!shellPids.includes(pid), 'another shell');
    shellPids.push(pid);
    assert.ok(!(await panes(app))[0].text.includes('second=5'), 'the first pane got nothing');
  });

  await check('a screenshot of the split local terminal', async () => {
    console.log(`  ${await screenshot(app, shotDir, 'kelo-terminal-split.png')}`);
  });

  await check('closing a connected tab asks first; confirming closes its sessions', async () => {
    const closeButton = 'button.tab-close[aria-label="Cerrar Terminal local"]';
    await app.click(closeButton);
    await waitForDialog(app, 'Cerrar Terminal local');
    assert.equal((await dialog(app)).text, 'La sesión está activa. Se cerrará la conexión.');
    await app.click('[role="dialog"] button', 'Cancelar');
    await noDialog(app);
    assert.equal((await panes(app)).filter((p) => p.status === 'connected').length, 2, 'still open');

    await app.click(closeButton);
    await waitForDialog(app, 'Cerrar Terminal local');
    await app.click('[role="dialog"] button', 'Cerrar');
    await noDialog(app);
    await app.waitFor(() => ![...document.querySelectorAll('[role="tab"] .tab-title')]
      .some((t) => t.textContent === 'Terminal local'), { timeoutMs: 20000, what: 'the tab to go' });
    const end = Date.now() + 20000;
    while (shellPids.some((pid) => procStat(pid)) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(shellPids.filter((pid) => procStat(pid)), [], 'the shells of the closed tab ended');
  });
}
