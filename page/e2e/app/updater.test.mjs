// The updater against a loopback HTTPS feed, with a certificate and minisign keys made here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launch, prepareApp, stopApp, VERSION } from './harness.mjs';

// The releases the feed offers: the next patch after the app's own version, and the one before.
const [MAJOR, MINOR, PATCH] = VERSION.split('.').map(Number);
const NEWER = `${MAJOR}.${MINOR}.${PATCH + 1}`;
const OLDER = PATCH > 0 ? `${MAJOR}.${MINOR}.${PATCH - 1}` : `${MAJOR}.${MINOR - 1}.0`;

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

function sign(folder, secretKey, name, bytes, trustedComment) {
  const file = join(folder, name);
  writeFileSync(file, bytes);
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', file, '-t', trustedComment], { stdio: 'ignore' });
  return readFileSync(`${file}.minisig`, 'utf8');
}

const base64 = (text) => Buffer.from(text).toString('base64');

const SIZE_CAP = 4096;
const STALL_SECONDS = 2;

// Flips one character of the signature line (the second line) of a minisign signature.
function tamperSignature(signature) {
  const lines = signature.split('\n');
  const decoded = Buffer.from(lines[1], 'base64');
  decoded[decoded.length - 1] ^= 0x01;
  lines[1] = decoded.toString('base64');
  return lines.join('\n');
}

describe('updater', { timeout: 120000 }, () => {
  let app;
  let driver;
  let session;
  let server;
  let files = new Map();
  let feed = null;
  const release = Buffer.from(`#!/bin/sh\necho "Pelmora ${NEWER}"\n`);
  let goodSignature;
  let secretKey;

  before(async () => {
    app = prepareApp();
    const keys = makeKeysAndCertificate(app.folder);
    secretKey = keys.secretKey;
    goodSignature = sign(app.folder, secretKey, 'release.bin', release, `version:${NEWER}`);
    server = createServer({ key: readFileSync(keys.key), cert: readFileSync(keys.cert) }, (request, response) => {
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
    app.origin = origin;
    ({ driver, session } = await launch(app, [
      `--updater-endpoint=${origin}/downloads/pelmora/latest.json`,
      `--updater-pubkey=${base64(readFileSync(keys.publicKey, 'utf8'))}`,
      `--updater-ca=${keys.cert}`,
      `--updater-size-cap=${SIZE_CAP}`,
      `--updater-stall-seconds=${STALL_SECONDS}`,
    ]));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
    if (server) {
      server.closeAllConnections();
      server.close();
    }
  });

  function serve(version, bytes, signature, { announced = true, stall = false } = {}) {
    const path = `/files/pelmora-${version}-${files.size}`;
    files.set(path, { bytes, announced, stall });
    feed = {
      version,
      notes: 'Fixes.',
      pub_date: '2026-12-16T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${app.origin}${path}`, signature: base64(signature) } },
    };
  }

  function serveLarge(how) {
    const large = Buffer.alloc(SIZE_CAP + 1, 35);
    serve(NEWER, large, sign(app.folder, secretKey, 'large.bin', large, `version:${NEWER}`), how);
  }

  // Checks, then downloads with progress and installs when asked; the page sees what each
  // step answered.
  function update(install) {
    return session.executeAsync(
      `const [install, done] = arguments;
       const events = [];
       const fail = (step) => (error) => done({ step, error: typeof error === 'string' ? error : String(error) });
       window.__PELMORA__.updater.check({ timeout: 15000 }).then((found) => {
         if (!found) return done({ step: 'check', found: null });
         return found.download((event) => events.push(event)).then(() => {
           if (!install) return done({ step: 'download', version: found.version, events });
           return found.install().then(() => found.close()).then(
             () => done({ step: 'install', version: found.version, events }), fail('install'));
         }, fail('download'));
       }, fail('check'));`,
      [install],
    );
  }

  it('finds no update when the feed offers an older version', async () => {
    serve(OLDER, release, sign(app.folder, secretKey, 'old.bin', release, `version:${OLDER}`));
    assert.deepEqual(await update(false), { step: 'check', found: null });
  });

  const refusals = [
    ['a tampered file', () => serve(NEWER, Buffer.concat([release, Buffer.from('#')]), goodSignature),
      /signature does not match its file/],
    ['a tampered signature', () => serve(NEWER, release, tamperSignature(goodSignature)),
      /signature does not match its file/],
    ['a signature that does not state its version', () =>
      serve(NEWER, release, sign(app.folder, secretKey, 'unversioned.bin', release, 'release build')),
      /does not state the version/],
    ['a signature made for another version', () =>
      serve(NEWER, release, sign(app.folder, secretKey, 'other.bin', release, `version:${OLDER}`)),
      /does not state the version/],
    // The app runs with a small size cap and stall time; the real ones are 256 MiB and 30 s.
    ['a release larger than the size cap, as announced', () => serveLarge({ announced: true }),
      /^Could not download the update: the update is larger than the updater accepts$/],
    ['a release that grows past the size cap unannounced', () => serveLarge({ announced: false }),
      /^Could not download the update: the update is larger than the updater accepts$/],
    ['a download that stops arriving', () => serve(NEWER, release, goodSignature, { stall: true }),
      /^Could not download the update: Operation too slow/],
  ];
  for (const [what, arrange, message] of refusals) {
    it(`refuses ${what} at download`, async () => {
      arrange();
      const outcome = await update(false);
      assert.equal(outcome.step, 'download');
      assert.match(outcome.error, message);
      assert.notDeepEqual(readFileSync(app.binary), release);
    });
  }

  it('downloads a good release with progress, verifies it and installs it over the executable', async () => {
    serve(NEWER, release, goodSignature);
    const outcome = await update(true);
    assert.equal(outcome.step, 'install', JSON.stringify(outcome));
    assert.equal(outcome.version, NEWER);
    assert.deepEqual(outcome.events[0], { event: 'Started', data: { contentLength: release.length } });
    const received = outcome.events
      .filter((e) => e.event === 'Progress')
      .reduce((sum, e) => sum + e.data.chunkLength, 0);
    assert.equal(received, release.length);
    assert.deepEqual(outcome.events.at(-1), { event: 'Finished' });
    assert.deepEqual(readFileSync(app.binary), release);
  });

  it('grants the page no updater operation beyond check, download, install and release', async () => {
    const outcome = await session.executeAsync(`const done = arguments[0];
      fetch('ipc://localhost/' + encodeURIComponent('shell:updater.downloadAndInstall'), {
        method: 'POST', body: '{}', headers: { 'x-pelmora-payload': 'json' } })
        .then((r) => r.text()).then(done, (e) => done(String(e)));`);
    assert.equal(outcome, 'Command shell:updater.downloadAndInstall not found');
  });
});
