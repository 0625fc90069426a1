// window.__kelo: the page's one entry point into the native side. Injected at
// document start into the app's own pages only.
#include "gtk_native.hpp"

namespace kelo_shell::detail {

// Returns a string literal, so the pointer stays valid for the whole run and must not be freed.
// The script does nothing when either message handler is missing or window.__kelo already exists,
// so a second run cannot discard the channels and listeners of the first. Requests go through kelo
// and await a reply, while ack and close go through kelo_ctl without waiting for one.
const char* bridge_script() {
    // JSON and byte messages arrive by separate calls, _m and _b, but share one numbering per
    // channel, and deliver restores the order. With next at 0, message 1 is held; when 0 arrives,
    // both run and next becomes 2, after which a repeated 0 is dropped. The channel is looked up
    // again after each callback, so closing it there stops the held messages. emit walks a copy of
    // the listeners, so a handler may add or remove some meanwhile. Channel ids start below 2^52,
    // where JavaScript numbers are still exact.
    return R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (window.__kelo || !handlers || !handlers.kelo || !handlers.kelo_ctl) return;
  const requests = handlers.kelo;
  const control = handlers.kelo_ctl;

  // One request, answered with {"ok": value} or {"err": value}; the promise
  // settles with the inner value exactly as the native side sent it.
  const call = async (kind, name, args) => {
    let text;
    try {
      text = await requests.postMessage(JSON.stringify({ kind, name, args: args === undefined ? {} : args }));
    } catch (e) {
      throw String((e && e.message) || e);
    }
    const answer = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
    return answer.ok;
  };

  // Channel ids are unique across page loads (random high part), so a message
  // still on its way to a previous page can never reach a channel of this one.
  let nextChannel = Math.floor(Math.random() * 2 ** 20) * 2 ** 32 + 1;
  const channels = new Map();
  const deliver = (id, seq, message) => {
    const ch = channels.get(id);
    if (!ch || seq < ch.next) return;
    if (seq !== ch.next) {
      ch.held.set(seq, message);
      return;
    }
    let m = message;
    for (;;) {
      ch.next += 1;
      try { ch.onMessage(m); } catch (e) { console.error(e); }
      if (channels.get(id) !== ch || !ch.held.has(ch.next)) return;
      m = ch.held.get(ch.next);
      ch.held.delete(ch.next);
    }
  };

  let nextListener = 1;
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const l of [...listeners.values()]) {
      if (l.event !== event) continue;
      try { l.handler(payload); } catch (e) { console.error(e); }
    }
  };

  const api = {
    invoke: (cmd, args) => call('cmd', cmd, args),
    shell: (service, args) => call('shell', service, args),
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, { onMessage, next: 0, held: new Map() });
      return id;
    },
    ack(channelId, bytes) {
      const n = Math.floor(Number(bytes));
      if (n > 0) control.postMessage(JSON.stringify({ op: 'ack', id: channelId, bytes: n }));
    },
    closeChannel(channelId) {
      if (channels.delete(channelId)) control.postMessage(JSON.stringify({ op: 'close', id: channelId }));
    },
    listen(event, handler) {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(listenerId) { listeners.delete(listenerId); },
  };
  // Called by the native side: a batch of events and JSON channel messages,
  // and one byte message (from the web-process extension).
  Object.defineProperties(api, {
    _m: { value(items) {
      for (const it of items) {
        if (it[0] === 0) emit(it[1], it[2]);
        else deliver(it[1], it[2], it[3]);
      }
    } },
    _b: { value(id, seq, bytes) { deliver(id, seq, bytes); } },
  });
  Object.defineProperty(window, '__kelo', { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
})();
)js";
}

}  // namespace kelo_shell::detail
