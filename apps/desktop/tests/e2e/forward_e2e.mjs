// A running forward in the real window when its server goes away: the rule's
// switch turns on from the forwarding screen, and once sshd's processes for the
// tunnel's connection are killed, with no client connected, the switch turns
// off by itself, the page says why and the local port refuses connections.
// Real back end, test keyring (scripts/test-env.sh) and OpenSSH's sshd on
// loopback; every click goes through the X server.
//   node forward_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import net from 'node:net';
import { answerDialog, childrenOf, reloadPage, runInProgram, screenshot, startRun } from './terminal_rig.mjs';

const { binary, shotDir, sshd, work, state, check } = await startRun('forward_e2e');
const label = 'Túnel e2e';

// A loopback port that was free a moment ago.
const freePort = () => new Promise((resolve, reject) => {
  const server = net.createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// Whether a connection to the local port is refused (rather than accepted).
const refused = (port) => new Promise((resolve) => {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.once('connect', () => { socket.destroy(); resolve(false); });
  socket.once('error', (e) => resolve(e.code === 'ECONNREFUSED'));
});

const descendants = (pid) => childrenOf(pid).flatMap((c) => [c.pid, ...descendants(c.pid)]);

const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch (e) {
    if (e.code !== 'ESRCH') throw e;  // gone with its parent already
  }
};

// Kills every process below root. sshd forks a connection's post-login process
// after the client already holds its login, so a process can appear while the
// tree is walked, and one forked just after the walk would outlive its killed
// parent and keep serving the connection. So each process found is stopped
// first (a stopped process forks no more) until a walk finds none new.
function killTree(root) {
  const stopped = new Set();
  for (let walk = 0; walk < 50; walk += 1) {
    const found = descendants(root).filter((pid) => !stopped.has(pid));
    if (found.length === 0) break;
    for (const pid of found) {
      signal(pid, 'SIGSTOP');
      stopped.add(pid);
    }
  }
  for (const pid of stopped) signal(pid, 'SIGKILL');
  return stopped.size;
}

// The rule's row (its switch and its light) and the sidebar's count of running tunnels.
const row = (app) => app.run((name) => {
  const li = [...document.querySelectorAll('.fwd-row')].find((r) => r.querySelector('.fwd-label')?.textContent === name);
  if (!li) return null;
  return {
    on: li.querySelector('button[role="switch"]').getAttribute('aria-checked') === 'true',
    light: li.querySelector('.fwd-light').getAttribute('aria-label'),
    running: document.querySelector('nav.sidebar .nav-pill')?.textContent ?? null,
  };
}, label);

await runInProgram(state, { binary, work, sshd }, run);

async function run(app) {
  const bindPort = await freePort();
  const started = await check('the rule\'s switch starts the tunnel after the host-key question', async () => {
    const host = await app.run((input) => __kelo.invoke('host_save', { input }), {
      label: 'servidor', hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' },
      group: null, password: sshd.password,
    });
    await app.run((input) => __kelo.invoke('forward_save', { input }), {
      label, hostId: host.id, bindHost: '127.0.0.1', bindPort, destHost: '127.0.0.1', destPort: sshd.port,
    });
    await reloadPage(app);  // the page's store lists them
    await app.click('nav.sidebar button.nav-item', 'Port forwarding');
    await app.click('.fwd-row button[role="switch"]', 'Iniciar túnel');
    await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
      { timeoutMs: 30000, what: 'the host-key question' });
    await answerDialog(app, 'Confiar y conectar');
    await app.waitFor((name) => {
      const li = [...document.querySelectorAll('.fwd-row')].find((r) => r.querySelector('.fwd-label')?.textContent === name);
      return li?.querySelector('button[role="switch"]').getAttribute('aria-checked') === 'true';
    }, { timeoutMs: 30000, what: 'the switch on' }, label);
    assert.deepEqual(await row(app), { on: true, light: 'activo', running: '1' });
    assert.equal(await refused(bindPort), false, 'the local port should accept connections');
  });
  if (!started) return;

  await check('killing the server\'s processes turns the switch off with the reason; the port refuses', async () => {
    assert.ok(killTree(sshd.pid) > 0, 'no sshd process serves the tunnel');
    await app.waitFor((name) => {
      const li = [...document.querySelectorAll('.fwd-row')].find((r) => r.querySelector('.fwd-label')?.textContent === name);
      return li?.querySelector('button[role="switch"]').getAttribute('aria-checked') === 'false'
        && document.querySelector('.notice')?.textContent.includes('Túnel detenido: se perdió la conexión SSH');
    }, { timeoutMs: 10000, what: 'the switch off and the notice' }, label);
    assert.deepEqual(await row(app), { on: false, light: 'detenido', running: null });
    assert.equal(await refused(bindPort), true, 'the local port should refuse connections');
  });

  await check('a screenshot of the stopped rule', async () => {
    console.log(`  ${await screenshot(app, shotDir, 'kelo-forward-e2e.png')}`);
  });
}
