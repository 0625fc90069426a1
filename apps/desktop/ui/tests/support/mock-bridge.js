// Stand-in for the window shell's global object, installed before the page's scripts.
// Records every call; tests script answers with __keloMock.on(cmd, fn).
export function installMockBridge(config) {
  const calls = [];
  const shellCalls = [];
  const closedChannels = [];
  const channels = new Map();
  const listeners = new Map();
  const responders = {};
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
    ack() {},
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
      return service === "app.version" ? "0.2.0" : null;
    },
  };
}
