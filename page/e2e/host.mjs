// Serving built test pages on the loopback address and starting Debian's headless chromium,
// for the browser suite and the page's benchmarks.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
};

/** Builds the test pages (not part of the product) into outDir. */
export async function buildTestPages(outDir) {
  const pages = ['gallery.html', 'roll.html', 'rollBench.html', 'tracks.html', 'panels.html', 'transport.html', 'playback.html', 'pianoRoll.html', 'chordLane.html', 'exportMix.html', 'chain.html', 'harmonyBench.html', 'voiceEngineBench.html'].map((page) => join(here, page));
  await build({
    configFile: false,
    root: here,
    logLevel: 'warn',
    plugins: [react()],
    build: { outDir, emptyOutDir: true, rolldownOptions: { input: pages } },
  });
}

/**
 * Builds the test pages of the analysis workers and the live plugin streams into outDir with
 * the product's configuration, so their workers and worklets are emitted exactly as the
 * product's are.
 */
export async function buildWorkerPages(outDir) {
  await build({
    root: resolve(here, '..'),
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      rolldownOptions: { input: { analysis: join(here, 'analysis.html'), stream: join(here, 'stream.html'), instrumental: join(here, 'instrumental.html') } },
    },
  });
}

/** The production content-security policy, as the shell sends it. */
export const POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  'connect-src ipc: ws://127.0.0.1:*',
  "object-src 'none'",
  "base-uri 'self'",
  "frame-src 'none'",
  'media-src blob:',
].join('; ');

/** The policy as the shell sends it with the phone page: its engine is WebAssembly. */
export const PHONE_POLICY = POLICY.replace("script-src 'self'", "script-src 'self' 'wasm-unsafe-eval'").replace(
  'connect-src ipc:',
  "connect-src 'self' ipc:",
);

/** Serves the files under root, index for "/", until the returned server is closed. */
export async function serve(root, index, headers = {}) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = join(root, path || index);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers });
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

/** A persistent headless context; options add to the defaults (a device scale factor, say). */
export function launchChromium(profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1280, height: 860 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    ...options,
  });
}
