// Starts a program built on the shell through WebKitWebDriver and drives its
// window with plain WebDriver HTTP (Node's fetch; no npm packages).
//
//   const app = await launch({ binary, args: [], browserName: 'Kelo' });
//   const v = await app.run(async (x) => __kelo.invoke('echo', { x }), 42);  // runs in the page
//   await app.keys(['\uE009', '\uE008', 'n']);                                // Ctrl+Shift+N, one press
//   await app.close();
//
// The driver sets WEBKIT_INSPECTOR_SERVER for the program, which is how the
// program knows it may allow automation; it answers with its product name,
// which must equal browserName.
import { spawn } from 'node:child_process';
import net from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function launch({ binary, args = [], browserName = 'Kelo', startTimeoutMs = 120000, log = () => {} }) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  const keep = (tag) => (d) => {
    for (const line of String(d).split('\n')) if (line) { output.push(`${tag} ${line}`); log(`${tag} ${line}`); }
  };
  driver.stdout.on('data', keep('[app]'));
  driver.stderr.on('data', keep('[driver]'));

  async function wd(method, path, body, timeoutMs) {
    const r = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`${method} ${path} -> ${r.status} ${JSON.stringify(j.value)}`);
    return j.value;
  }

  const deadline = Date.now() + startTimeoutMs;
  for (;;) {
    try { await wd('GET', '/status'); break; } catch (e) {
      if (Date.now() > deadline) { driver.kill(); throw e; }
      await sleep(100);
    }
  }
  // The driver answers once the program it started is up; it waits for ever
  // when the program never comes up.
  let session;
  try {
    session = await wd('POST', '/session', { capabilities: { alwaysMatch: {
      browserName,
      'webkitgtk:browserOptions': { binary, args },
    } } }, Math.max(deadline - Date.now(), 1000));
  } catch (e) {
    driver.kill();
    throw new Error(`${e.message}\n${output.join('\n')}`);
  }
  const S = `/session/${session.sessionId}`;
  await wd('POST', `${S}/timeouts`, { script: 120000, pageLoad: 120000, implicit: 0 });

  const app = {
    output,
    url: () => wd('GET', `${S}/url`),
    screenshot: () => wd('GET', `${S}/screenshot`),  // the page as base64 PNG
    // Runs an async function in the page; resolves with its value, or rejects
    // with {thrown: <the page's thrown value>}.
    async run(fn, ...fnArgs) {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn.toString()})(...Array.from(arguments).slice(0, -1)))
          .then((v) => done({ ok: v === undefined ? null : v }),
                (e) => done({ thrown: e instanceof Error ? 'Error: ' + e.message : e }));`;
      const r = await wd('POST', `${S}/execute/async`, { script, args: fnArgs });
      if ('thrown' in r) { const err = new Error(`page threw ${JSON.stringify(r.thrown)}`); err.thrown = r.thrown; throw err; }
      return r.ok;
    },
    // Polls a page function until it returns a truthy value.
    async waitFor(fn, { timeoutMs = 60000, what = fn.toString() } = {}, ...fnArgs) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const v = await app.run(fn, ...fnArgs);
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
      }
    },
    // One chord: every key goes down in order, then up in reverse order.
    async keys(chord) {
      const down = chord.map((value) => ({ type: 'keyDown', value }));
      const up = [...chord].reverse().map((value) => ({ type: 'keyUp', value }));
      await wd('POST', `${S}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
      await wd('DELETE', `${S}/actions`);
    },
    async text(css) {
      const el = (await wd('POST', `${S}/element`, { using: 'css selector', value: css }))[ELEMENT];
      return wd('GET', `${S}/element/${el}/text`);
    },
    async close() {
      try { await wd('DELETE', S); } finally {
        driver.kill();
      }
    },
  };
  return app;
}
