#include "shell/bridge_script.hpp"

namespace pelmora::shell {

// Injected at document start into the page's own world, before any page script runs. The
// page finds the shell through the marker flag and the frozen `__PELMORA__` object.
//
// Every command is one fetch POST to ipc://localhost/<name>: a JSON arguments object, or a
// raw body with the caller's request headers. The reply's "x-pelmora-reply" header says how
// to read it: "json", "bytes" (an ArrayBuffer), "error" (an AppError object to reject with)
// or "rejected" (a plain text from the shell). A Blob or File body is turned into an
// ArrayBuffer here because WebKit's network process crashes on a Blob POST body to a custom
// scheme. The shell pushes events and channel messages through `receive`, called with the
// payload as a JSON text argument.
const std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  if (window.__PELMORA__) return;
  const IPC = 'ipc://localhost/';
  const listeners = new Map();
  const channels = new Map();
  let nextChannelId = 1;
  let nextListenerId = 1;

  const isRaw = (payload) =>
    payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || payload instanceof Blob;

  async function rawBody(payload) {
    if (payload instanceof Blob) return payload.arrayBuffer();
    if (ArrayBuffer.isView(payload)) {
      return payload.buffer.slice(payload.byteOffset, payload.byteOffset + payload.byteLength);
    }
    return payload;
  }

  function channelsIn(args) {
    const found = [];
    if (args && typeof args === 'object' && !isRaw(args)) {
      for (const value of Object.values(args)) if (value instanceof Channel) found.push(value);
    }
    return found;
  }

  // A custom scheme's reply reaches the page in pieces of a few kilobytes. WebKit's own
  // arrayBuffer() took about twice as long as reading them and joining them once (1.4 against
  // 0.85 s for a ten-minute stereo WAV), and a preview waits for the whole file.
  async function bytesOf(response) {
    if (response.body === null) return new ArrayBuffer(0);
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.byteLength;
    }
    const joined = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      joined.set(part, at);
      at += part.byteLength;
    }
    return joined.buffer;
  }

  async function call(name, payload, headers) {
    const sent = new Headers(headers || {});
    let body;
    if (isRaw(payload)) {
      body = await rawBody(payload);
      sent.set('x-pelmora-payload', 'bytes');
    } else {
      body = JSON.stringify(payload === undefined || payload === null ? {} : payload);
      sent.set('x-pelmora-payload', 'json');
      sent.set('content-type', 'application/json');
    }
    let response;
    try {
      response = await fetch(IPC + encodeURIComponent(name), { method: 'POST', body, headers: sent });
    } catch (_) {
      throw 'The desktop shell could not deliver the command ' + name + '.';
    }
    const kind = response.headers.get('x-pelmora-reply');
    if (kind === 'bytes') return bytesOf(response);
    const text = await response.text();
    if (kind === 'json') return JSON.parse(text);
    if (kind === 'error') throw JSON.parse(text);
    throw text;
  }

  async function invoke(name, args, options) {
    const opened = channelsIn(args);
    try {
      return await call(name, args, options && options.headers);
    } finally {
      for (const channel of opened) channels.delete(channel.id);
    }
  }

  class Channel {
    #next = 0;
    #early = new Map();
    constructor(onmessage) {
      this.id = nextChannelId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    // Messages can overtake each other between the shell and the page: hold back the early
    // ones until the missing ones have been delivered.
    deliver(index, message) {
      this.#early.set(index, message);
      while (this.#early.has(this.#next)) {
        const next = this.#early.get(this.#next);
        this.#early.delete(this.#next);
        this.#next += 1;
        try {
          this.onmessage(next);
        } catch (error) {
          console.error(error);
        }
      }
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  async function listen(event, handler) {
    const id = nextListenerId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    };
  }

  function receive(kind, target, index, payloadText) {
    const payload = JSON.parse(payloadText);
    if (kind === 'event') {
      for (const handler of [...(listeners.get(target) || new Map()).values()]) {
        try {
          handler({ event: target, payload });
        } catch (error) {
          console.error(error);
        }
      }
    } else if (kind === 'channel') {
      const channel = channels.get(Number(target));
      if (channel) channel.deliver(index, payload);
    }
  }

  const dialogs = Object.freeze({
    open: (options) => call('shell:dialog.open', options || {}),
    save: (options) => call('shell:dialog.save', options || {}),
  });

  // check answers null or an update handle: the release's details with download (progress
  // events "Started" {contentLength}, "Progress" {chunkLength}, "Finished"), install and
  // close (releases the update in the shell).
  const updater = Object.freeze({
    check: async (options) => {
      const found = await call('shell:updater.check', options || {});
      if (!found) return null;
      const rid = found.rid;
      return Object.freeze({
        ...found,
        download: async (onEvent) => {
          const progress = new Channel(onEvent);
          try {
            return await call('shell:updater.download', { rid, progress });
          } finally {
            channels.delete(progress.id);
          }
        },
        install: () => call('shell:updater.install', { rid }),
        close: () => call('shell:updater.release', { rid }),
      });
    },
  });

  const freeze = (value) => Object.freeze(value);
  Object.defineProperty(window, '__PELMORA_SHELL__', { value: true });
  Object.defineProperty(window, '__PELMORA__', {
    value: freeze({
      invoke,
      listen,
      Channel,
      dialogs,
      updater,
      window: freeze({ label: 'main' }),
      receive,
    }),
  });
})();
)JS";

}  // namespace pelmora::shell
