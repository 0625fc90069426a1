// Stand-in for the window shell's global object, installed before the page's scripts.
// Records every call; tests script answers with __keloMock.on(cmd, fn).
export function installMockBridge(config) {
  const calls = [];
  const shellCalls = [];
  const closedChannels = [];
  const channels = new Map();
  const listeners = new Map();
  const responders = {};
  const acks = [];
  const flows = new Map();
  const shellAnswers = config.shell || {};
  const data = {
    hosts_list: [], keys_list: [], snippets_list: [], forwards_list: [], forwards_active: [], settings_get: null,
    ...(config.data || {}),
  };
  let nextId = 1;

  for (const [key, value] of Object.entries(config.storage || {})) localStorage.setItem(key, value);

  const mock = {
    calls,
    shellCalls,
    closedChannels,
    acks,
    on(cmd, fn) { responders[cmd] = fn; },
    /** Delivers a message the way the shell does: nothing after the channel was closed. */
    emit(channelId, msg) {
      const c = channels.get(channelId);
      if (c && !c.closed) c.fn(msg);
    },
    /** Delivers even to a closed channel: a message already queued when it closed. */
    emitRaw(channelId, msg) { channels.get(channelId)?.fn(msg); },
    fire(event, payload) {
      for (const l of listeners.values()) if (l.event === event) l.fn(payload);
    },
    listenerCount(event) { return [...listeners.values()].filter((l) => l.event === event).length; },
    commands(name) { return calls.filter((c) => c.cmd === name); },
    /** Answers of the shell's own services by name (e.g. "dialog.open"). */
    shellAnswers,
    /**
     * Sends `total` bytes of numbered 64-byte lines ("00000000 xxx…\r\n") on a byte channel in
     * `chunk`-byte messages the way the shell does: up to 16 messages per turn, and no more while
     * more than the high watermark is unacknowledged, until the backlog falls below the low one.
     * Resolves with the flow's counters when everything was sent.
     */
    flood(channelId, total, chunk = 16384) {
      const { minHighMark: HIGH, minLowMark: LOW } = config.flow;  // the shell's smallest marks
      const LINE = 64;
      const flow = { sent: 0, acked: 0, pauses: 0, maxBacklog: 0, done: false };
      let resume = null;
      flow.onAck = () => {
        if (resume && flow.sent - flow.acked < LOW) {
          const go = resume;
          resume = null;
          go();
        }
      };
      flows.set(channelId, flow);
      const encoder = new TextEncoder();
      const filler = "x".repeat(LINE - 11);
      let line = 0;
      const nextChunk = () => {
        let text = "";
        for (let i = 0; i < chunk / LINE; i++) text += String(line++).padStart(8, "0") + " " + filler + "\r\n";
        return encoder.encode(text);
      };
      return (async () => {
        while (flow.sent < total) {
          if (flow.sent - flow.acked >= HIGH) {
            flow.pauses += 1;
            await new Promise((go) => (resume = go));
          }
          for (let i = 0; i < 16 && flow.sent < total && flow.sent - flow.acked < HIGH; i++) {
            const bytes = nextChunk();
            mock.emit(channelId, bytes);
            flow.sent += bytes.length;
            flow.maxBacklog = Math.max(flow.maxBacklog, flow.sent - flow.acked);
          }
          await new Promise((go) => setTimeout(go, 0));
        }
        flow.done = true;
        const { onAck: _, ...counters } = flow;
        return counters;
      })();
    },
    flowOf(channelId) { return flows.get(channelId); },
  };
  window.__keloMock = mock;

  window.__kelo = {
    native: config.native === true,
    async invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (responders[cmd]) return responders[cmd](args, mock);
      if (cmd in data) return structuredClone(data[cmd]);
      return null;
    },
    channel(fn) {
      const id = nextId++;
      channels.set(id, { fn, closed: false });
      return id;
    },
    ack(channelId, bytes) {
      acks.push({ channel: channelId, bytes });
      const flow = flows.get(channelId);
      if (flow) {
        flow.acked += bytes;
        flow.onAck();
      }
    },
    closeChannel(id) {
      const c = channels.get(id);
      if (c) c.closed = true;
      closedChannels.push(id);
    },
    listen(event, fn) {
      const id = nextId++;
      listeners.set(id, { event, fn });
      return id;
    },
    unlisten(id) { listeners.delete(id); },
    async shell(service, args) {
      shellCalls.push({ service, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      if (service in shellAnswers) return shellAnswers[service];
      // The shell's clipboard stands on the test browser's own (granted per test).
      if (service === "clipboard.readText") return navigator.clipboard.readText();
      if (service === "clipboard.writeText") return navigator.clipboard.writeText(args.text).then(() => null);
      return service === "app.version" ? "0.2.0" : null;
    },
  };
}
