// Long lists in the program's real window, every figure the median of its
// rounds with the lowest and highest beside it:
//  1. the file browser: from the double click on a folder of 20,000 and of
//     100,000 files to its last name shown, scrolled to the end as soon as the
//     listing is there; on the server (loopback sshd) and on this computer,
//     interleaved with OpenSSH's `sftp` and `ls` listing the same folders.
//     Then the memory (PSS) of the web process with both panes holding the
//     100,000 files, beside the same with the home folders listed;
//  2. a library of 3,000 hosts imported from ~/.ssh/config: from the start of
//     the process to the last card of the imported group, opened and scrolled
//     to its end; and from each key typed into the search to the first frame
//     that shows the narrowed screen, with the group closed and open.
// Run inside scripts/test-env.sh (display, keyring); needs root for sshd.
//   node lists_bench.mjs <kelo binary> <kelo_test_sshd binary> [rounds] [files,hosts]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  answerDialog, mb, programMemory, reloadPage, sleep, startedAt, startProgram, startSshd, stopProgram, xdotool,
} from '../../apps/desktop/tests/e2e/terminal_rig.mjs';

const [binary, sshdHelper, roundsArg, partsArg] = process.argv.slice(2);
if (!binary || !sshdHelper) {
  console.error('usage: lists_bench.mjs <kelo binary> <kelo_test_sshd binary> [rounds] [files,hosts]');
  process.exit(2);
}
const ROUNDS = Number(roundsArg ?? 5);
// Which parts run: the file browser, the host library, or both.
const PARTS = new Set((partsArg ?? 'files,hosts').split(','));
const FOLDERS = [20000, 100000];
const HOSTS = 3000;
const LABEL = 'Listas';
const SEARCH = 'web-02999';  // one host's name, 9 keys

const sorted = (v) => [...v].sort((a, b) => a - b);
const median = (v) => sorted(v)[Math.floor(v.length / 2)];
const spread = (v, fmt) => `${fmt(median(v))} (${fmt(sorted(v)[0])}-${fmt(sorted(v).at(-1))})`;
const ms = (v) => `${Math.round(v)} ms`;
const secs = (v) => `${(v / 1000).toFixed(2)} s`;

const sshd = await startSshd(sshdHelper);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelo-lists-bench-'));
// The server's account reads the same folders over SFTP.
fs.chmodSync(work, 0o755);

if (PARTS.has('files')) {
  // --- the folders -----------------------------------------------------------------

  const parent = path.join(work, 'carpetas');
  const folderName = (n) => `archivos-${n}`;
  const fileName = (i) => `registro-${String(i).padStart(6, '0')}.log`;
  fs.mkdirSync(parent, { mode: 0o755 });
  for (const n of FOLDERS) {
    const dir = path.join(parent, folderName(n));
    fs.mkdirSync(dir, { mode: 0o755 });
    for (let i = 1; i <= n; i++) fs.closeSync(fs.openSync(path.join(dir, fileName(i)), 'w', 0o644));
  }

  const pane = (side) => `.sftp-tab:not([hidden]) .sftp-pane-${side}`;

  // Waits until a pane shows `folder`, listed.
  const waitListed = (app, side, folder) => app.waitFor((sel, f) => {
    const el = document.querySelector(sel);
    return el?.querySelector('.sftp-path input').value === f && el.querySelector('.sftp-table').getAttribute('aria-busy') === 'false';
  }, { timeoutMs: 120000, what: `${folder} in the ${side} pane` }, pane(side), folder);

  // Milliseconds from the double click on the folder's row to the first frame
  // that shows its last entry at the bottom of the pane. The page scrolls to the
  // end on the first frame that has the new listing.
  async function openFolderMs(app, side, n) {
    if ((await app.run((sel) => document.querySelector(`${sel} .sftp-path input`).value, pane(side))) !== parent) {
      await app.fillField(`${pane(side)} .sftp-path input`, parent);
      app.pressKeys('Return');
      await waitListed(app, side, parent);
    }
    const folder = path.join(parent, folderName(n));
    await app.run((sel, f, lastName) => {
      window.__opened = null;
      const el = document.querySelector(sel);
      const wrap = el.querySelector('.sftp-table-wrap');
      addEventListener('dblclick', () => {
        const start = performance.now();
        const look = () => {
          const listed = el.querySelector('.sftp-path input').value === f
            && el.querySelector('.sftp-table').getAttribute('aria-busy') === 'false';
          if (listed) {
            if (wrap.scrollTop + wrap.clientHeight < wrap.scrollHeight - 1) wrap.scrollTop = wrap.scrollHeight;
            const rows = wrap.querySelectorAll('.sftp-row');
            const last = rows[rows.length - 1];
            if (last?.cells[0].textContent === lastName
              && last.getBoundingClientRect().bottom <= wrap.getBoundingClientRect().bottom + 0.5) {
              // Drawn in the frame that follows this callback.
              requestAnimationFrame(() => { window.__opened = { ms: performance.now() - start }; });
              return;
            }
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }, { capture: true, once: true });
    }, pane(side), folder, fileName(n));
    await app.pointAt(`${pane(side)} .sftp-name span`, folderName(n));
    xdotool('click', '--repeat', '2', '--delay', '40', '1');
    const opened = await app.waitFor(() => window.__opened, { timeoutMs: 300000, what: `${folder} opened` });
    return opened.ms;
  }

  // The peers listing the same folder with its details: OpenSSH's `sftp` (less its
  // connection and sign-in, measured apart) and `ls -l`, their output thrown away.
  function sftpMs(batch) {
    const t = process.hrtime.bigint();
    const r = spawnSync('sftp', ['-F', '/dev/null', '-b', '-', '-o', 'BatchMode=yes', '-o', 'StrictHostKeyChecking=no',
      '-o', 'UserKnownHostsFile=/dev/null', '-o', 'LogLevel=ERROR', '-i', sshd.clientKey, '-P', String(sshd.port),
      `${sshd.user}@127.0.0.1`], { input: batch, stdio: ['pipe', 'ignore', 'pipe'], timeout: 300000 });
    if (r.status !== 0) throw new Error(`sftp: ${r.status} ${r.stderr}`);
    return Number(process.hrtime.bigint() - t) / 1e6;
  }
  function lsMs(folder) {
    const t = process.hrtime.bigint();
    const r = spawnSync('ls', ['-l', folder], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 300000 });
    if (r.status !== 0) throw new Error(`ls: ${r.status} ${r.stderr}`);
    return Number(process.hrtime.bigint() - t) / 1e6;
  }

  const webProcess = (m) => m.each.find((p) => p.comm.startsWith('WebKitWebProc'))?.pss ?? 0;
  const settle = () => sleep(3000);

  // Where the time of the largest listing goes, each side listed ROUNDS times
  // straight from the page: the command's round trip (the back end's listing,
  // its JSON, the reply to the page and the bridge's JSON.parse of it), and of
  // that the JSON.parse of the same text alone.
  function listingParts(app, folder) {
    return app.run(async (f, rounds) => {
      const hostId = (await __kelo.invoke('hosts_list', {}))[0].id;
      const events = __kelo.channel(() => {});
      const { sftpId } = await __kelo.invoke('sftp_open', { request: { hostId }, onEvent: { __channel: events } });
      const parts = { local: [], remote: [], parse: [], bytes: 0 };
      for (let i = 0; i < rounds; i++) {
        let t = performance.now();
        const entries = await __kelo.invoke('local_list', { path: f });
        parts.local.push(performance.now() - t);
        t = performance.now();
        await __kelo.invoke('sftp_list', { id: sftpId, path: f });
        parts.remote.push(performance.now() - t);
        const text = JSON.stringify(entries);
        parts.bytes = text.length;
        t = performance.now();
        JSON.parse(text);
        parts.parse.push(performance.now() - t);
      }
      await __kelo.invoke('sftp_close', { id: sftpId });
      __kelo.closeChannel(events);
      return parts;
    }, folder, ROUNDS);
  }

  let breakdown;
  const folderFigures = {};
  for (const n of FOLDERS) folderFigures[n] = { remote: [], local: [], sftp: [], ls: [] };
  const memory = {};
  {
    const app = await startProgram(binary, path.join(work, 'data-files'));
    try {
      await app.run((input) => __kelo.invoke('host_save', { input }), {
        label: LABEL, hostname: '127.0.0.1', port: sshd.port, username: sshd.user, auth: { kind: 'password' }, group: null,
        password: sshd.password,
      });
      await reloadPage(app);
      await app.pointAt('.host-card .host-main');
      await app.click('.host-card button', `SFTP en ${LABEL}`);
      await app.waitFor(() => document.querySelector('[role="dialog"] .dialog-title')?.textContent === '¿Confías en este servidor?',
        { timeoutMs: 30000, what: 'the host-key question' });
      await answerDialog(app, 'Confiar y conectar');
      await app.waitFor((l, r) => [l, r].every((sel) => {
        const el = document.querySelector(sel);
        return el?.querySelector('.sftp-path input').value.startsWith('/') && el.querySelector('.sftp-table').getAttribute('aria-busy') === 'false';
      }), { timeoutMs: 60000, what: 'both home folders' }, pane('local'), pane('remote'));
      await settle();
      memory.home = programMemory(app.pid);

      const connection = median([0, 1, 2].map(() => sftpMs('')));
      console.log(`  sftp connection and sign-in: ${ms(connection)}, taken off its rounds`);
      for (let round = 0; round < ROUNDS; round++) {
        for (const n of FOLDERS) {
          const folder = path.join(parent, folderName(n));
          folderFigures[n].remote.push(await openFolderMs(app, 'remote', n));
          folderFigures[n].sftp.push(sftpMs(`ls -l ${folder}\n`) - connection);
          folderFigures[n].local.push(await openFolderMs(app, 'local', n));
          folderFigures[n].ls.push(lsMs(folder));
        }
      }
      // Both panes hold the largest folder now.
      await settle();
      memory.largest = programMemory(app.pid);
      breakdown = await listingParts(app, path.join(parent, folderName(FOLDERS.at(-1))));
    } finally {
      await stopProgram(app);
    }
  }

  console.log(`file browser, double click on a folder to its last name shown at the end, median (min-max) of ${ROUNDS} interleaved rounds:`);
  for (const n of FOLDERS) {
    const f = folderFigures[n];
    console.log(`  ${n} files, server (kelo)       ${spread(f.remote, secs)}`);
    console.log(`  ${n} files, sftp ls -l          ${spread(f.sftp, secs)}`);
    console.log(`  ${n} files, this computer (kelo) ${spread(f.local, secs)}`);
    console.log(`  ${n} files, ls -l               ${spread(f.ls, secs)}`);
  }
  const n = FOLDERS.at(-1);
  console.log(`of which for ${n} files (${mb(breakdown.bytes)} MB of JSON), median (min-max) of ${ROUNDS}:`);
  console.log(`  local_list round trip, JSON.parse included  ${spread(breakdown.local, ms)}`);
  console.log(`  sftp_list round trip, JSON.parse included   ${spread(breakdown.remote, ms)}`);
  console.log(`  JSON.parse of that text alone               ${spread(breakdown.parse, ms)}`);
  const memoryLine = (what, m) => `  ${what.padEnd(44)} web process ${mb(webProcess(m)).padStart(7)} MB, all processes ${mb(m.total).padStart(7)} MB`;
  console.log('memory (PSS) of the program with its SFTP tab:');
  console.log(memoryLine('both panes at the home folders', memory.home));
  console.log(memoryLine(`both panes at the ${FOLDERS.at(-1)} files`, memory.largest));
}

if (PARTS.has('hosts')) {
  // --- the host library -------------------------------------------------------------

  const hostName = (i) => `web-${String(i).padStart(5, '0')}`;
  const home = path.join(work, 'home');
  fs.mkdirSync(path.join(home, '.ssh'), { recursive: true, mode: 0o700 });
  const config = [];
  for (let i = 1; i <= HOSTS; i++) {
    // Loopback addresses: nothing is looked up or contacted.
    config.push(`Host ${hostName(i)}\n  HostName 127.0.${i >> 8}.${i & 255}\n  User deploy\n`);
  }
  fs.writeFileSync(path.join(home, '.ssh', 'config'), config.join('\n'));
  process.env.HOME = home;  // the driver hands it on to the program

  // How many hosts each prefix of the search shows: label, address, user and group searched.
  const records = Array.from({ length: HOSTS }, (_, i) => [hostName(i + 1), `127.0.${(i + 1) >> 8}.${(i + 1) & 255}`, 'deploy', 'ssh_config']);
  const shownFor = (text) => records.filter((fields) => fields.some((f) => f.includes(text))).length;
  const expected = Object.fromEntries([...SEARCH].map((_, i) => SEARCH.slice(0, i + 1)).map((q) => [q, shownFor(q)]));

  const GROUP = 'ssh_config';
  const groupCard = () => window.__kelo && [...document.querySelectorAll('.group-card .group-name')].some((e) => e.textContent === 'ssh_config');

  // Milliseconds from the click on the group's card to the first frame that shows
  // its last card at the bottom of the screen; the page scrolls to the end on the
  // first frame that has the group open.
  async function openGroupMs(app) {
    await app.run((lastName, group) => {
      window.__group = null;
      addEventListener('click', () => {
        const start = performance.now();
        const body = document.querySelector('.hosts-body');
        const look = () => {
          const open = document.querySelector('.breadcrumb span')?.textContent === group;
          if (open) {
            if (body.scrollTop + body.clientHeight < body.scrollHeight - 1) body.scrollTop = body.scrollHeight;
            const labels = body.querySelectorAll('.host-label-text');
            const last = [...labels].find((e) => e.textContent === lastName);
            if (last && last.getBoundingClientRect().bottom <= body.getBoundingClientRect().bottom) {
              requestAnimationFrame(() => { window.__group = { ms: performance.now() - start }; });
              return;
            }
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }, { capture: true, once: true });
    }, hostName(HOSTS), GROUP);
    await app.click('.group-card', `${GROUP}${HOSTS} hosts`);
    return (await app.waitFor(() => window.__group, { timeoutMs: 120000, what: 'the group\'s last card' })).ms;
  }

  // Milliseconds from the page's navigation start to the first frame with the group's card.
  const groupsPainted = (app) => app.run(() => new Promise((resolve) => {
    const look = () => {
      if ([...document.querySelectorAll('.group-card .group-name')].some((e) => e.textContent === 'ssh_config')) {
        requestAnimationFrame(() => resolve(performance.now()));
      } else requestAnimationFrame(look);
    };
    look();
  }));

  const launch = { native: [], page: [], open: [], total: [], again: [] };
  for (let round = 0; round <= ROUNDS; round++) {
    const app = await startProgram(binary, path.join(work, 'data-hosts'));
    try {
      if (round === 0) {  // the import, as the hosts screen's menu runs it
        const summary = await app.run(() => __kelo.invoke('hosts_import_ssh_config', {}));
        if (summary.imported !== HOSTS) throw new Error(`imported ${JSON.stringify(summary)}`);
        continue;
      }
      const nativeMs = await app.run(() => performance.timeOrigin) - startedAt(app.pid);
      await app.waitFor(groupCard, { what: 'the group card' });
      // The driver connects too late to see the first page load: the page's part is
      // taken from a reload of that same page (as the window benchmark does).
      await app.run(() => {
        window.__reloading = true;
        setTimeout(() => location.reload(), 0);
      });
      let pageMs;
      for (const end = Date.now() + 30000; pageMs === undefined && Date.now() < end;) {
        const fresh = await app.run(() => !window.__reloading).catch(() => false);
        if (fresh) pageMs = await groupsPainted(app);
      }
      if (pageMs === undefined) throw new Error('the page did not load again');
      const openMs = await openGroupMs(app);
      // The same again: the first opening also pays for the engine's first layers of the scrolled screen.
      await app.run(() => document.querySelector('.hosts-body').scrollTo(0, 0));
      await app.click('.breadcrumb button', 'Hosts');
      await app.waitFor(groupCard, { what: 'the groups again' });
      launch.again.push(await openGroupMs(app));
      launch.native.push(nativeMs);
      launch.page.push(pageMs);
      launch.open.push(openMs);
      launch.total.push(nativeMs + pageMs + openMs);
    } finally {
      await stopProgram(app);
    }
  }
  console.log(`host library of ${HOSTS} imported hosts, ${ROUNDS} launches, median (min-max):`);
  console.log(`  process start to page navigation          ${spread(launch.native, ms)}`);
  console.log(`  navigation to the group's card painted    ${spread(launch.page, ms)}`);
  console.log(`  click on the group to its last card       ${spread(launch.open, ms)}`);
  console.log(`  launch to the open group's last card      ${spread(launch.total, ms)}`);
  console.log(`  the group closed and opened again         ${spread(launch.again, ms)}`);

  // Milliseconds from each key's press to the first frame that shows as many
  // hosts as its text matches, one key at a time.
  async function typeSearchMs(app) {
    await app.clickToFocus('.quick-bar input');
    const each = [];
    for (let i = 0; i < SEARCH.length; i++) {
      const text = SEARCH.slice(0, i + 1);
      await app.run((want) => {
        window.__key = null;
        addEventListener('keydown', () => {
          const start = performance.now();
          const look = () => {
            const input = document.querySelector('.quick-bar input');
            const count = document.querySelector('.hosts-section[aria-label="Resultados"] .section-count')?.textContent;
            if (input.value === want.text && count === String(want.count)) {
              requestAnimationFrame(() => { window.__key = { ms: performance.now() - start }; });
              return;
            }
            requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }, { capture: true, once: true });
      }, { text, count: expected[text] });
      app.pressKeys(SEARCH[i] === '-' ? 'minus' : SEARCH[i]);
      each.push((await app.waitFor(() => window.__key, { timeoutMs: 30000, what: `the screen for «${text}»` })).ms);
    }
    // Back to no search.
    app.pressKeys('ctrl+a', 'BackSpace');
    await app.waitFor(() => document.querySelector('.quick-bar input').value === '' && !document.querySelector('[aria-label="Resultados"]'),
      { what: 'the search cleared' });
    return each;
  }

  const keys = { closed: [], open: [] };
  {
    const app = await startProgram(binary, path.join(work, 'data-hosts'));
    try {
      await app.waitFor(groupCard, { what: 'the group card' });
      for (let round = 0; round < ROUNDS; round++) {
        keys.closed.push(await typeSearchMs(app));
        await app.click('.group-card', `${GROUP}${HOSTS} hosts`);
        await app.waitFor((g) => document.querySelector('.breadcrumb span')?.textContent === g, { what: 'the group open' }, GROUP);
        keys.open.push(await typeSearchMs(app));
        await app.click('.breadcrumb button', 'Hosts');
        await app.waitFor(groupCard, { what: 'the groups again' });
      }
    } finally {
      await stopProgram(app);
    }
  }
  console.log(`search of «${SEARCH}» typed a key at a time, key press to the narrowed screen painted, ${ROUNDS} rounds:`);
  for (const [state, rounds] of Object.entries(keys)) {
    const what = state === 'closed' ? 'group closed' : 'group open';
    console.log(`  ${what}, slowest key of a round        ${spread(rounds.map((r) => Math.max(...r)), ms)}`);
    console.log(`  ${what}, every key                     ${spread(rounds.flat(), ms)}`);
    const byKey = [...SEARCH].map((_, i) => `${SEARCH.slice(0, i + 1)} ${Math.round(median(rounds.map((r) => r[i])))}`);
    console.log(`  ${what}, median by text typed: ${byKey.join(', ')} ms`);
  }
}

await sshd.stop();
fs.rmSync(work, { recursive: true, force: true });
