// End-to-end test of the window shell: the harness program in a real window
// (Xvfb under scripts/test-env.sh), driven through WebKitWebDriver.
//   node shell_e2e.mjs <path to kelo_shell_harness>
import assert from 'node:assert/strict';
import { launch } from './webdriver.mjs';

const binary = process.argv[2];
if (!binary) { console.error('usage: shell_e2e.mjs <harness binary>'); process.exit(2); }

const HIGH = 256 * 1024;  // kMinHighWatermark: the shell's mark before the page has shown its pace
let failures = 0;
async function check(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    console.log(`PASS ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e.stack || e}`);
  }
}

const app = await launch({ binary, args: ['--slow-setup'] });
try {
  await app.waitFor(() => document.body && document.body.dataset.ready === '1', { what: 'the page' });

  await check('the page comes from the embedded table with its type and policy', async () => {
    assert.equal(await app.url(), 'kelo://app/index.html');
    assert.equal(await app.text('#title'), 'shell harness');
    const r = await app.run(async () => {
      const js = await fetch('/harness.js');
      const missing = await fetch('/nothing-here.js');
      return {
        status: js.status,
        type: js.headers.get('content-type'),
        csp: js.headers.get('content-security-policy'),
        body: (await js.text()).includes("__kelo.listen('menu'"),
        missing: missing.status,
        html: document.contentType,
      };
    });
    assert.deepEqual(r, {
      status: 200,
      type: 'text/javascript; charset=utf-8',
      csp: "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; connect-src ipc: kelo://app",
      body: true,
      missing: 404,
      html: 'text/html',
    });
  });

  await check('requests wait for the setup step', async () => {
    assert.equal(await app.waitFor(() => window.__rec.early !== null && String(window.__rec.early)), 'true');
  });

  await check('command round trips, errors and unknown names', async () => {
    const args = { text: 'ñandú ✓', list: [1, null, { deep: true }], n: 1.5 };
    assert.deepEqual(await app.run((a) => __kelo.invoke('echo', a), args), args);
    assert.deepEqual(await app.run((a) => __kelo.invoke('echo_later', a), args), args);
    const rejected = async (fn, ...a) => { try { await app.run(fn, ...a); } catch (e) { return e.thrown; } throw new Error('resolved'); };
    assert.deepEqual(await rejected(() => __kelo.invoke('fail', {})), { code: 'other', message: 'falló a propósito' });
    for (const name of ['x', 'Echo', 'ech', ''])
      assert.equal(await rejected((n) => __kelo.invoke(n, {}), name), `Command ${name} not found`);
    assert.match(await rejected(() => __kelo.invoke('drop', {})), /^command drop ended without an answer$/);
    assert.match(await rejected(() => __kelo.invoke('stream_json', { ch: { __channel: -1 } })),
      /^invalid args `ch` for command `stream_json`: /);
  });

  await check('shell services: granted ones answer, others are refused', async () => {
    assert.equal(await app.run(() => __kelo.shell('app.version')), '0.2.0');
    assert.equal(await app.run(() => __kelo.shell('window.setTheme', { theme: 'dark' })), null);
    assert.equal(await app.run(() => __kelo.invoke('prefer_dark', {})), true);
    assert.equal(await app.run(() => __kelo.shell('window.setTheme', { theme: null })), null);
    assert.equal(await app.run(() => __kelo.invoke('prefer_dark', {})), false);
    assert.equal(await app.run(() => __kelo.shell('window.toggleMaximize')), null);
    assert.equal(await app.run(() => __kelo.shell('window.toggleMaximize')), null);
    for (const name of ['window.close', 'process.exit', 'dialog.message', 'app.version ', 'echo']) {
      const thrown = await app.run((n) => __kelo.shell(n).then(() => 'resolved', (e) => e), name);
      assert.equal(thrown, `shell service ${name} is not allowed`);
    }
  });

  await check('10,000 JSON messages on one channel arrive in order', async () => {
    const r = await app.run(async () => {
      const got = [];
      let done;
      const finished = new Promise((res) => { done = res; });
      const id = __kelo.channel((m) => { got.push(m.i); if (got.length === 10000) done(); });
      await __kelo.invoke('stream_json', { ch: { __channel: id }, count: 10000 });
      await finished;
      __kelo.closeChannel(id);
      return got.every((v, k) => v === k) ? got.length : got.slice(0, 20);
    });
    assert.equal(r, 10000);
  });

  await check('bytes arrive as Uint8Array, intact and in order with JSON of the same channel', async () => {
    const r = await app.run(async () => {
      const count = 300;
      const errors = [];
      let expectChunk = 0, expectBytes = true, lastSize = -1, total = 0, done;
      const finished = new Promise((res) => { done = res; });
      const id = __kelo.channel((m) => {
        if (expectBytes) {
          if (!(m instanceof Uint8Array)) errors.push(`chunk ${expectChunk}: not a Uint8Array`);
          else {
            for (let k = 0; k < m.length; k++)
              if (m[k] !== ((expectChunk * 131 + k * 7) & 0xff)) { errors.push(`chunk ${expectChunk} byte ${k}`); break; }
            lastSize = m.length;
            total += m.length;
          }
        } else {
          if (m.chunk !== expectChunk || m.size !== lastSize) errors.push(`note ${JSON.stringify(m)} after chunk ${expectChunk}`);
          expectChunk++;
          if (expectChunk === count) done();
        }
        expectBytes = !expectBytes;
      });
      await __kelo.invoke('stream_mixed', { ch: { __channel: id }, count, max: 200000 });
      await finished;
      __kelo.closeChannel(id);
      return { errors: errors.slice(0, 5), total };
    });
    assert.deepEqual(r.errors, []);
    assert.ok(r.total > 20e6, `only ${r.total} bytes`);
  });

  await check('back-pressure: the producer is behind without acks and resumes after them', async () => {
    const id = await app.run(() => {
      window.__flood = { received: 0 };
      return __kelo.channel((m) => { window.__flood.received += m.length; });
    });
    await app.run((ch) => __kelo.invoke('flood', { ch: { __channel: ch }, chunk: 65536 }), id);
    const behind = await app.waitFor(() => window.__rec.flood[0], { what: 'the producer to be behind' });
    assert.equal(behind.state, 'behind');
    assert.ok(behind.sent > HIGH && behind.sent <= HIGH + 65536, `sent ${behind.sent}`);
    await app.waitFor((n) => window.__flood.received === n, { what: 'every byte' }, behind.sent);
    // A resume is said as the acknowledgement that caused it is taken: had the
    // page acknowledged anything, the event would come before this answer.
    await app.run(() => __kelo.invoke('echo', {}));
    assert.equal(await app.run(() => window.__rec.flood.length), 1, 'resumed without any ack');
    // Acks in batches no larger than the low mark.
    await app.run((ch, n) => { for (let left = n; left > 0; left -= 65536) __kelo.ack(ch, Math.min(65536, left)); }, id, behind.sent);
    const resumed = await app.waitFor(() => window.__rec.flood[1], { what: 'the resume' });
    assert.deepEqual(resumed, { state: 'resumed', behind: false });
    await app.run((ch) => __kelo.closeChannel(ch), id);
  });

  await check('one accelerator press gives exactly one menu event and no page key', async () => {
    // WebDriver's key actions go straight to the page, past the toolkit; the
    // harness has the X server deliver the press to the window instead.
    const press = (accel) => app.run((a) => __kelo.invoke('press_key', { accel: a }), accel);
    await app.run(() => { window.__rec.menu.length = 0; window.__rec.keys.length = 0; });
    assert.equal(await press('<Control><Shift>n'), true);  // Cmd+N
    await app.waitFor(() => window.__rec.menu.length > 0, { what: 'a menu event' });
    assert.equal(await press('<Control>comma'), true);     // Cmd+,
    await app.waitFor(() => window.__rec.menu.length > 1, { what: 'a second menu event' });
    // A plain Ctrl key is no accelerator: it reaches the page, after any key of
    // the presses before it that leaked through, and no menu event comes.
    assert.equal(await press('<Control>n'), true);
    await app.waitFor(() => window.__rec.keys.some((k) => k.key === 'n' && k.ctrl && !k.shift), { what: 'Ctrl+N in the page' });
    assert.deepEqual(await app.run(() => ({ menu: window.__rec.menu, keys: window.__rec.keys })),
      { menu: ['new-host', 'settings'], keys: [{ key: 'n', ctrl: true, shift: false }] });
  });

  await check('the security policy refuses a fetch to another origin', async () => {
    let r = await app.run(async () => {
      let outcome;
      try { await fetch('http://127.0.0.1:9/'); outcome = 'fetched'; } catch (e) { outcome = e.name; }
      return outcome;
    });
    await app.waitFor(() => window.__rec.violations.length > 0, { what: 'the policy violation report' });
    r = { outcome: r, violations: await app.run(() => window.__rec.violations) };
    assert.equal(r.outcome, 'TypeError');
    assert.deepEqual(r.violations, [{ directive: 'connect-src', blocked: 'http://127.0.0.1:9/' }]);
  });

  await check('navigation to another origin is refused', async () => {
    await app.run(() => { location.href = 'https://example.invalid/'; });
    // The shell says so on its error output when it refuses.
    const refused = 'kelo shell: navigation to https://example.invalid/ refused';
    for (const end = Date.now() + 20000; !app.output.some((l) => l.endsWith(refused));) {
      if (Date.now() > end) throw new Error(`no refusal reported; output:\n${app.output.join('\n')}`);
      await new Promise((res) => setTimeout(res, 50));
    }
    assert.equal(await app.url(), 'kelo://app/index.html');
  });
} finally {
  await app.close();
}

if (failures) {
  console.log(`${failures} check(s) failed; program output:\n${app.output.join('\n')}`);
  process.exit(1);
}
console.log('all checks passed');
