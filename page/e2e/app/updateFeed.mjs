// A loopback HTTPS update feed with a certificate and minisign keys made for one test run.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';

import { VERSION } from './harness.mjs';

// The releases a feed offers: the next patch after the app's own version, and the one before.
const [MAJOR, MINOR, PATCH] = VERSION.split('.').map(Number);
export const NEWER = `${MAJOR}.${MINOR}.${PATCH + 1}`;
export const OLDER = PATCH > 0 ? `${MAJOR}.${MINOR}.${PATCH - 1}` : `${MAJOR}.${MINOR - 1}.0`;

export const base64 = (text) => Buffer.from(text).toString('base64');

function makeKeysAndCertificate(folder) {
  const key = join(folder, 'tls.key');
  const cert = join(folder, 'tls.crt');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
  ], { stdio: 'ignore' });
  const publicKey = join(folder, 'update.pub');
  const secretKey = join(folder, 'update.key');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', publicKey, '-s', secretKey], { stdio: 'ignore' });
  return { key, cert, publicKey, secretKey };
}

/**
 * Starts the feed in `folder`. `serve` publishes a release (the feed then offers it),
 * `sign` signs bytes with the feed's key, and `switches` are the app's switches to ask it.
 */
export async function startFeed(folder) {
  const keys = makeKeysAndCertificate(folder);
  const files = new Map();
  let feed = null;
  const server = createServer({ key: readFileSync(keys.key), cert: readFileSync(keys.cert) }, (request, response) => {
    if (request.url === '/downloads/pelmora/latest.json' && feed) {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify(feed));
    } else if (files.has(request.url)) {
      const { bytes, announced, stall } = files.get(request.url);
      response.writeHead(200, announced ? { 'content-length': bytes.length } : {});
      // Written before the end, so a body without an announced size goes chunked.
      response.write(stall ? bytes.subarray(0, 1) : bytes);
      if (!stall) response.end(); // a stalled one sends nothing more
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;

  const sign = (name, bytes, trustedComment) => {
    const file = join(folder, name);
    writeFileSync(file, bytes);
    execFileSync('minisign', ['-S', '-s', keys.secretKey, '-m', file, '-t', trustedComment], { stdio: 'ignore' });
    return readFileSync(`${file}.minisig`, 'utf8');
  };

  const serve = (version, bytes, signature, { announced = true, stall = false } = {}) => {
    const path = `/files/pelmora-${version}-${files.size}`;
    files.set(path, { bytes, announced, stall });
    feed = {
      version,
      notes: 'Fixes.',
      pub_date: '2026-12-16T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${origin}${path}`, signature: base64(signature) } },
    };
  };

  return {
    sign,
    serve,
    switches: (extra = []) => [
      `--updater-endpoint=${origin}/downloads/pelmora/latest.json`,
      `--updater-pubkey=${base64(readFileSync(keys.publicKey, 'utf8'))}`,
      `--updater-ca=${keys.cert}`,
      ...extra,
    ],
    stop: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
