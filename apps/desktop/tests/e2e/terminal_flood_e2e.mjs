// A terminal flooded with output, in the real window with the real back end
// and OpenSSH's sshd: `yes` for 10 s leaves the page answering clicks on the
// tab strip within 0.5 s, Ctrl-C stops the output within 0.3 s, the memory of
// the program's processes stays bounded, and `seq 1 2000000` arrives whole.
//   node terminal_flood_e2e.mjs <kelo binary> <kelo_test_sshd binary> <screenshot folder>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  connectSavedHost, installParsedProbe, mb, panes, parsed, parsedUntilQuiet, programMemory, runInProgram, screenshot,
  sleep, startRun, waitForPane, xdotool,
} from './terminal_rig.mjs';

const FLOOD_MS = 10000;
const CLICK_LIMIT_MS = 500;
const STOP_LIMIT_MS = 300;
const MEMORY_LIMIT = 1.5 * 1024 ** 3;
// Growth allowed from the first half of the flood to the second (the scroll-back fills in the first).
const GROWTH_LIMIT = 100 * 1024 ** 2;
const SEQ_LAST = 2000000;

// Whether a process of that name runs on this machine (the test's sshd runs here too).
const running = (name) => spawnSync('pgrep', ['-x', name]).status === 0;
const { binary, shotDir, sshd, work, state, check } = await startRun('terminal_flood_e2e');
const label = 'Flood';
const prompt = `${sshd.user}@`;

// Clicks the tab named `title` and answers the milliseconds from the click (the
// moment before the X server is told) to the page marking the tab selected.
async function switchTab(app, title) {
  await app.pointAt('[role="tab"]', title);
  await app.run((t) => {
    const tab = [...document.querySelectorAll('[role="tab"]')].find((e) => e.textContent.trim() === t);
    window.__switchedAt = null;
    const seen = new MutationObserver(() => {
      if (tab.getAttribute('aria-selected') === 'true') {
        window.__switchedAt = Date.now();
        seen.disconnect();
      }
    });
    seen.observe(tab, { attributes: true, attributeFilter: ['aria-selected'] });
  }, title);
  const clicked = Date.now();
  xdotool('click', '1');
  const switchedAt = await app.waitFor(() => window.__switchedAt, { timeoutMs: 30000, what: `the tab «${title}» to be selected` });
  return switchedAt - clicked;
}

await runInProgram(state, { binary, work, sshd }, run);

async function run(app) {
  const connected = await check('a saved host with its password connects after trusting its key', async () => {
    await connectSavedHost(app, sshd, label);
    await installParsedProbe(app);
  });
  if (!connected) return;

  const idle = programMemory(app.pid);
  console.log(`  memory before the flood: ${mb(idle.total)} MB (${idle.each.map((p) => `${p.comm} ${mb(p.pss)}`).join(', ')})`);

  let flooding = false;
  await check(`yes for ${FLOOD_MS / 1000} s: tab clicks answer within ${CLICK_LIMIT_MS} ms, memory stays bounded`, async () => {
    await app.typeInPane(0, 'yes\n');
    try {
      await app.waitFor(() => window.__parsed.total > 4 * 1048576, { timeoutMs: 30000, what: 'the flood to start' });
    } catch (e) {
      throw new Error(`${e.message}: ${(await panes(app))[0].text.slice(-300)}`);
    }
    flooding = true;
    const start = Date.now();
    const parsedAtStart = (await parsed(app)).total;
    const samples = [];
    const latencies = {};
    const sample = () => samples.push([Date.now() - start, programMemory(app.pid).total]);
    const waitUntil = async (ms) => {
      while (Date.now() - start < ms) {
        sample();
        await sleep(Math.min(1000, Math.max(0, ms - (Date.now() - start))));
      }
    };

    await waitUntil(2500);
    console.log(`  ${await screenshot(app, shotDir, 'kelo-terminal-flood.png')}`);
    await waitUntil(4000);
    latencies.toHome = await switchTab(app, 'Inicio');
    await waitUntil(6500);
    latencies.back = await switchTab(app, label);
    await waitUntil(FLOOD_MS);
    sample();

    const rate = ((await parsed(app)).total - parsedAtStart) / ((Date.now() - start) / 1000);
    console.log(`  parsed ${mb(rate)} MB/s during the flood`);
    console.log(`  click to selected tab: to «Inicio» ${latencies.toHome} ms, back ${latencies.back} ms`);
    console.log(`  memory (PSS, MB) at seconds: ${samples.map(([t, b]) => `${(t / 1000).toFixed(1)}s ${mb(b)}`).join(', ')}`);

    // The web engine's collector makes a saw-tooth; a leak lifts its low points.
    const peak = Math.max(...samples.map(([, b]) => b));
    const low = (from, to) => Math.min(...samples.filter(([t]) => t >= from && t < to).map(([, b]) => b));
    const firstLow = low(0, FLOOD_MS / 2);
    const secondLow = low(FLOOD_MS / 2, Infinity);
    assert.ok(rate > 1048576, `the output kept flowing (${mb(rate)} MB/s)`);
    assert.ok(latencies.toHome <= CLICK_LIMIT_MS, `switching to «Inicio» took ${latencies.toHome} ms`);
    assert.ok(latencies.back <= CLICK_LIMIT_MS, `switching back took ${latencies.back} ms`);
    assert.ok(peak < MEMORY_LIMIT, `the program's processes grew to ${mb(peak)} MB`);
    assert.ok(secondLow - firstLow < GROWTH_LIMIT,
      `memory kept growing during the flood: lowest ${mb(firstLow)} MB in the first half, ${mb(secondLow)} MB in the second`);
  });

  // Presses Ctrl-C in the flooding pane of the active tab; answers the
  // milliseconds from the press to the last output batch the page parsed.
  const ctrlC = async (shellPrompt) => {
    // The widget takes the key once it has the focus again.
    await app.click('.terminal-tab:not([hidden]) .pane-host');
    await app.waitFor(() => document.activeElement?.classList.contains('xterm-helper-textarea'),
      { timeoutMs: 10000, what: 'the terminal to have the focus' });
    const before = await parsed(app);
    await sleep(300);
    const atPress = await parsed(app);
    assert.ok(atPress.total > before.total, 'the flood still runs');
    const pressed = Date.now();
    xdotool('key', 'ctrl+c');
    // When the key reached the flooding program: it has ended.
    const ended = (async () => {
      while (running('yes') && Date.now() - pressed < 30000) await sleep(5);
      return Date.now() - pressed;
    })();
    // Stopped: nothing more reported parsed for 1.5 s.
    const last = await parsedUntilQuiet(app, pressed);
    const stopMs = Math.max(0, last.lastAt - pressed);
    console.log(`  Ctrl-C: \`yes\` ended after ${await ended} ms, the last output batch was parsed after ${stopMs} ms ` +
      `(${mb(last.total - atPress.total)} MB after the key)`);
    const pane = (await panes(app))[0];
    assert.ok(pane.text.split('\n').at(-1).startsWith(shellPrompt), `no prompt after Ctrl-C: ${pane.text.slice(-200)}`);
    return stopMs;
  };

  await check(`Ctrl-C stops the output of the SSH terminal within ${STOP_LIMIT_MS} ms`, async () => {
    assert.ok(flooding, 'no flood to stop');
    const stopMs = await ctrlC(prompt);
    assert.ok(stopMs <= STOP_LIMIT_MS, `output went on for ${stopMs} ms after Ctrl-C`);
  });

  await check(`seq 1 ${SEQ_LAST} arrives complete`, async () => {
    // Every number and its line end (CR LF through the terminal).
    let expected = 0;
    for (let digits = 1, from = 1; from <= SEQ_LAST; digits++, from *= 10) {
      expected += (Math.min(SEQ_LAST, from * 10 - 1) - from + 1) * (digits + 2);
    }
    const before = (await parsed(app)).total;
    const started = Date.now();
    await app.typeInPane(0, `seq 1 ${SEQ_LAST}\n`);
    const done = await waitForPane(app, 0, (p) => {
      const lines = p.text.split('\n');
      return lines.at(-1).startsWith(prompt) && lines.at(-2) === String(SEQ_LAST);
    }, `the last line ${SEQ_LAST}`, 120000);
    const seconds = (Date.now() - started) / 1000;
    const bytes = (await parsed(app)).total - before;
    console.log(`  ${mb(expected)} MB of numbers in ${seconds.toFixed(1)} s, ${mb(bytes)} MB reported parsed`);

    // The scroll-back holds the tail of the run: consecutive numbers up to the last.
    const lines = done.text.split('\n').slice(0, -1);
    let first = lines.length;
    while (first > 0 && /^\d+$/.test(lines[first - 1])) first--;
    const tail = lines.slice(first).map(Number);
    assert.ok(tail.length >= 10000, `only ${tail.length} numbers in the scroll-back`);
    tail.forEach((n, i) => assert.equal(n, SEQ_LAST - tail.length + 1 + i, `line ${i} of the tail`));
    // Parsed output is reported in whole batches: all but the last partial one.
    assert.ok(bytes >= expected - 65536, `${bytes} bytes parsed of at least ${expected}`);
  });

  await check(`Ctrl-C stops the output of a local terminal within ${STOP_LIMIT_MS} ms`, async () => {
    await app.click('button[aria-label="Nueva terminal local"]');
    const local = await waitForPane(app, 0, (p) => p.status === 'connected' && /[#$] $/.test(p.text), 'the local shell');
    const localPrompt = local.text.split('\n').at(-1);
    const flowing = (await parsed(app)).total + 4 * 1048576;
    await app.typeInPane(0, 'yes\n');
    await app.waitFor((n) => window.__parsed.total > n, { timeoutMs: 30000, what: 'the flood to start' }, flowing);
    const stopMs = await ctrlC(localPrompt);
    assert.ok(stopMs <= STOP_LIMIT_MS, `output went on for ${stopMs} ms after Ctrl-C`);
  });

  const after = programMemory(app.pid);
  console.log(`  memory after: ${mb(after.total)} MB (${after.each.map((p) => `${p.comm} ${mb(p.pss)}`).join(', ')})`);
}
