// A stand-in plugin host for the live stream tests and benchmark: a WebSocket server on the
// loopback address that speaks the stream's binary frames. What a connection does is
// chosen by its path and query, so one host serves every scripted case:
//   /echo      answers each block with its own input, `latency` frames late (kept per
//              connection) and scaled by `gain`; `delay` ms before each answer; stops
//              answering after `quietAfter` blocks
//   /skipfirst answers every block but the first
//   /text      answers the first block with a text message
//   /short     answers with 11 bytes
//   /stranger  answers with a start no block had
//   /truncated answers with one frame too few
//   /close     closes the connection on the first block
//   /silent    never answers
// A `handshake` query holds the opening handshake back that many ms. A second server accepts
// TCP connections and never answers, for the connect limit.
import { createServer } from 'node:net';
import { WebSocketServer } from 'ws';

const REQUEST_HEADER = 24;

function parseRequest(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const frames = view.getUint32(4, true);
  const channels = (bytes.byteLength - REQUEST_HEADER) / 4 / frames;
  const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset + REQUEST_HEADER, bytes.byteOffset + bytes.byteLength));
  return { id: view.getUint32(0, true), frames, start: view.getFloat64(8, true), song: view.getFloat64(16, true), channels, bytes: bytes.byteLength, samples };
}

function response(start, latency, left, right) {
  const frames = left.length;
  const bytes = Buffer.alloc(12 + frames * 8);
  bytes.writeDoubleLE(start, 0);
  bytes.writeUInt32LE(latency, 8);
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset + 12, frames * 2);
  samples.set(left, 0);
  samples.set(right, frames);
  return bytes;
}

/** Per connection: the input history the echo reads late, keyed by line frame. */
function echoAnswer(history, request, latency, gain) {
  const { frames, start, samples } = request;
  for (let i = 0; i < frames; i += 1) history.set(start + i, [samples[i], samples[frames + i]]);
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  for (let i = 0; i < frames; i += 1) {
    const past = history.get(start + i - latency);
    if (past) {
      left[i] = past[0] * gain;
      right[i] = past[1] * gain;
    }
  }
  for (const key of history.keys()) {
    if (key < start - latency - 4096) history.delete(key);
    else break;
  }
  return response(start, latency, left, right);
}

export async function startStreamHost() {
  const connections = [];
  const server = new WebSocketServer({
    host: '127.0.0.1',
    port: 0,
    verifyClient: (info, done) => {
      const wait = Number(new URL(info.req.url, 'ws://host').searchParams.get('handshake') ?? 0);
      setTimeout(() => done(true), wait);
    },
  });
  await new Promise((resolve) => server.once('listening', resolve));
  server.on('connection', (socket, request) => {
    const url = new URL(request.url, 'ws://host');
    const query = (name, fallback) => Number(url.searchParams.get(name) ?? fallback);
    const record = { path: url.pathname, requests: [], closedByPeer: false };
    connections.push(record);
    const history = new Map();
    socket.on('close', () => {
      record.closedByPeer = true;
    });
    socket.on('message', (data, isBinary) => {
      if (!isBinary) return;
      const req = parseRequest(data);
      record.requests.push({ id: req.id, frames: req.frames, start: req.start, song: req.song, channels: req.channels, bytes: req.bytes, at: performance.now() });
      const answer = (bytes) => socket.readyState === socket.OPEN && socket.send(bytes);
      const zeros = (n) => new Float32Array(n);
      switch (url.pathname) {
        case '/echo': {
          if (record.requests.length > query('quietAfter', Infinity)) return;
          const bytes = echoAnswer(history, req, query('latency', 0), query('gain', 1));
          const delay = query('delay', 0);
          if (delay > 0) setTimeout(() => answer(bytes), delay);
          else answer(bytes);
          return;
        }
        case '/skipfirst':
          if (record.requests.length > 1) answer(response(req.start, 0, zeros(req.frames), zeros(req.frames)));
          return;
        case '/text':
          socket.send('Plugin host lost the chain.');
          return;
        case '/short':
          answer(Buffer.alloc(11));
          return;
        case '/stranger':
          answer(response(req.start + 1, 0, zeros(req.frames), zeros(req.frames)));
          return;
        case '/truncated':
          answer(response(req.start, 0, zeros(req.frames - 1), zeros(req.frames - 1)));
          return;
        case '/close':
          socket.close();
          return;
        default:
          return;
      }
    });
  });

  // Accepts and never answers: a socket that stays in its opening handshake.
  const mute = createServer(() => {});
  await new Promise((resolve) => mute.listen(0, '127.0.0.1', resolve));
  const held = [];
  mute.on('connection', (socket) => held.push(socket));

  return {
    endpoint: (path) => `ws://127.0.0.1:${server.address().port}${path}`,
    unanswered: `ws://127.0.0.1:${mute.address().port}/`,
    connections,
    async close() {
      for (const socket of held) socket.destroy();
      for (const client of server.clients) client.terminate();
      await new Promise((resolve) => server.close(resolve));
      await new Promise((resolve) => mute.close(resolve));
    },
  };
}
