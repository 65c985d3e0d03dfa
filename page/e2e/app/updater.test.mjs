// The updater against a loopback HTTPS feed, with a certificate and minisign keys made here.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';

import { launch, prepareApp, stopApp } from './harness.mjs';
import { NEWER, OLDER, startFeed } from './updateFeed.mjs';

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
  let feed;
  const release = Buffer.from(`#!/bin/sh\necho "Pelmora ${NEWER}"\n`);
  let goodSignature;

  before(async () => {
    app = prepareApp();
    feed = await startFeed(app.folder);
    goodSignature = feed.sign('release.bin', release, `version:${NEWER}`);
    ({ driver, session } = await launch(app, feed.switches([
      `--updater-size-cap=${SIZE_CAP}`,
      `--updater-stall-seconds=${STALL_SECONDS}`,
    ])));
  });

  after(async () => {
    if (session) await session.end();
    if (driver) driver.stop();
    if (app) stopApp(app);
    if (feed) feed.stop();
  });

  function serveLarge(how) {
    const large = Buffer.alloc(SIZE_CAP + 1, 35);
    feed.serve(NEWER, large, feed.sign('large.bin', large, `version:${NEWER}`), how);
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
    feed.serve(OLDER, release, feed.sign('old.bin', release, `version:${OLDER}`));
    assert.deepEqual(await update(false), { step: 'check', found: null });
  });

  const refusals = [
    ['a tampered file', () => feed.serve(NEWER, Buffer.concat([release, Buffer.from('#')]), goodSignature),
      'Could not download the update: The update\'s signature does not match its file.'],
    ['a tampered signature', () => feed.serve(NEWER, release, tamperSignature(goodSignature)),
      'Could not download the update: The update\'s signature does not match its file.'],
    ['a signature that does not state its version', () =>
      feed.serve(NEWER, release, feed.sign('unversioned.bin', release, 'release build')),
      'Could not download the update: the signature does not state the version it was signed for'],
    ['a signature made for another version', () =>
      feed.serve(NEWER, release, feed.sign('other.bin', release, `version:${OLDER}`)),
      'Could not download the update: the signature does not state the version it was signed for'],
    // The app runs with a small size cap and stall time; the real ones are 256 MiB and 30 s.
    ['a release larger than the size cap, as announced', () => serveLarge({ announced: true }),
      'Could not download the update: the update is larger than the updater accepts'],
    ['a release that grows past the size cap unannounced', () => serveLarge({ announced: false }),
      'Could not download the update: the update is larger than the updater accepts'],
    // The transfer library words the stall, with its own figures: only our part is fixed.
    ['a download that stops arriving', () => feed.serve(NEWER, release, goodSignature, { stall: true }),
      /^Could not download the update: Operation too slow/],
  ];
  for (const [what, arrange, message] of refusals) {
    it(`refuses ${what} at download`, async () => {
      arrange();
      const outcome = await update(false);
      assert.equal(outcome.step, 'download');
      if (typeof message === 'string') assert.equal(outcome.error, message);
      else assert.match(outcome.error, message);
      assert.notDeepEqual(readFileSync(app.binary), release);
    });
  }

  it('downloads a good release with progress, verifies it and installs it over the executable', async () => {
    feed.serve(NEWER, release, goodSignature);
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
