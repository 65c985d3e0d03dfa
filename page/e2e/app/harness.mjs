// Starts the real desktop binary through WebKitWebDriver and drives the page's bridge.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

import { Driver } from './webdriver.mjs';

export const ROOT = resolve(import.meta.dirname, '../../..');
export const BINARY = process.env.PELMORA_BINARY || join(ROOT, 'build/core/pelmora');
export const ARTEFACTS = join(ROOT, 'build/artefacts');
// The one version the tests expect: the core's project version, where the build takes it from.
export const VERSION = execFileSync(join(ROOT, 'scripts/version'), { encoding: 'utf8' }).trim();
export const WINDOW_TITLE = `Pelmora v${VERSION} \u2014 Early Preview`;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls check() until it answers something truthy, which it returns; fails after ms.
export async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(50);
  }
}

// Whether check() stays falsy for the whole bound: for what must not happen, the wait
// ends as soon as it does.
export async function staysFalse(check, ms = 2000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return false;
    await sleep(50);
  }
  return true;
}

// The app runs from a private copy (the updater test replaces its executable) behind a
// wrapper that records its exit status.
export function prepareApp() {
  if (!existsSync(BINARY)) throw new Error(`no desktop binary at ${BINARY}; build the core first`);
  const folder = mkdtempSync(join(tmpdir(), 'pelmora-e2e-'));
  const binary = join(folder, 'pelmora');
  copyFileSync(BINARY, binary);
  chmodSync(binary, 0o755);
  // Resources the app finds beside its executable: the plugin host helper.
  const helper = join(dirname(BINARY), 'vst3');
  if (existsSync(helper)) symlinkSync(helper, join(folder, 'vst3'));
  const status = join(folder, 'exit-status');
  const pid = join(folder, 'pid');
  const wrapper = join(folder, 'run-pelmora');
  writeFileSync(
    wrapper,
    // The app's output goes to a log of its own: an app left running must never hold the
    // test runner's pipes open, or the whole suite waits for it forever.
    `#!/bin/sh\n"${binary}" "$@" > "${join(folder, 'app.log')}" 2>&1 &\necho $! > "${pid}"\nwait $!\necho $? > "${status}"\n`,
  );
  chmodSync(wrapper, 0o755);
  const home = join(folder, 'home');
  mkdirSync(home);
  return { folder, binary, wrapper, status, pid, home };
}

// The app's web content process: a descendant (through the sandbox) of the app's process.
export function webProcessOf(app) {
  const root = Number(readFileSync(app.pid, 'utf8').trim());
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8').trim();
      const [, name, rest] = stat.match(/^\d+ \((.*)\) (.*)$/);
      const parent = Number(rest.split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name });
    } catch {
      // the process ended while we looked
    }
  }
  const queue = [root];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      if (child.name.startsWith('WebKitWebProces')) return child.pid;
      queue.push(child.pid);
    }
  }
  return null;
}

export async function closeApp(app, session) {
  await session
    .executeAsync(`const done = arguments[0];
      window.__PELMORA__.invoke('close_app').then(() => done(true), () => done(false));`)
    .catch(() => {});
  return waitForExit(app);
}

export async function waitForExit(app, ms = 10000) {
  const end = Date.now() + ms;
  while (exitStatus(app) === null && Date.now() < end) await sleep(100);
  return exitStatus(app);
}

// What the app wrote to its log so far.
export function appLog(app) {
  const log = join(app.folder, 'app.log');
  return existsSync(log) ? readFileSync(log, 'utf8') : '';
}

// Ends the app if a test left it running (WebKitWebDriver does not always stop it).
export function stopApp(app) {
  if (exitStatus(app) !== null || !existsSync(app.pid)) return;
  try {
    process.kill(Number(readFileSync(app.pid, 'utf8').trim()), 'SIGTERM');
  } catch {
    // already gone
  }
}

export function exitStatus(app) {
  return existsSync(app.status) ? Number(readFileSync(app.status, 'utf8').trim()) : null;
}

export async function launch(app, extraArgs = []) {
  // The status an earlier launch of this app left says nothing of this one: kept, it would
  // read as this app having ended, and `stopApp` would leave this one running.
  rmSync(app.status, { force: true });
  process.env.XDG_DATA_HOME = join(app.home, 'data');
  process.env.XDG_CACHE_HOME = join(app.home, 'cache');
  const driver = await Driver.start();
  try {
    const session = await driver.newSession(app.wrapper, ['--automation', ...extraArgs]);
    // A loaded machine can take WebKit tens of seconds to start its web process and load the page.
    await waitFor(session, 'return document.readyState === "complete" && !!window.__PELMORA__', 60000);
    return { driver, session };
  } catch (error) {
    driver.stop();
    throw error;
  }
}

export async function waitFor(session, body, ms = 10000) {
  await until(() => session.execute(body), body, ms);
}

// A fresh app of the test's own, ended and cleaned up whatever the test does.
export async function withFreshApp(extraArgs, test) {
  const app = prepareApp();
  const { driver, session } = await launch(app, extraArgs);
  try {
    return await test({ app, driver, session });
  } catch (error) {
    // The app's folder goes with the run: a failure carries what the app said until then.
    console.error(`the app's log until the failure:\n${appLog(app).slice(-4000)}`);
    throw error;
  } finally {
    await session.end();
    driver.stop();
    stopApp(app);
  }
}

// Calls a command through the bridge. The outcome comes back as
// {json: text} | {bytes: [..]} | {error: value, type}.
export function invoke(session, name, args, options) {
  return session.executeAsync(
    `const [name, args, options, done] = arguments;
     const decode = (a) => (a && a.__bytes__ ? new Uint8Array(a.__bytes__) : a);
     window.__PELMORA__.invoke(name, decode(args), options).then(
       (reply) => done(reply instanceof ArrayBuffer
         ? { bytes: Array.from(new Uint8Array(reply)) }
         : { json: JSON.stringify(reply) }),
       (error) => done({ error: typeof error === 'string' ? error : JSON.stringify(error), type: typeof error }));`,
    [name, args ?? null, options ?? null],
  );
}

export function bytesArg(bytes) {
  return { __bytes__: Array.from(bytes) };
}

// Starts recording the events of these names in the page.
export function recordEvents(session, names) {
  return session.executeAsync(
    `const [names, done] = arguments;
     window.__events = [];
     Promise.all(names.map((n) => window.__PELMORA__.listen(n, (e) => window.__events.push([e.event, e.payload]))))
       .then(() => done(true));`,
    [names],
  );
}

export async function recordedEvents(session, count, ms = 5000) {
  await waitFor(session, `return window.__events.length >= ${count}`, ms);
  return session.execute('return window.__events');
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The mapped (shown) windows titled exactly `title`; a window that exists but is not shown
// yet cannot take focus, so it is not one of them.
export function visibleWindows(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', `^${escapeRegExp(title)}$`).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when nothing matches
  }
}

// The newest mapped window titled exactly `title`, waited for.
export async function waitForWindow(title, ms = 10000) {
  const ids = await until(() => {
    const found = visibleWindows(title);
    return found.length > 0 && found;
  }, `a shown window titled "${title}"`, ms);
  return ids[ids.length - 1];
}

// Closes a dialog a test opened, if it is still shown: Escape is its cancel. For a
// `finally`, so a failed test never leaves a dialog over the app; never throws.
export async function dismissWindow(title, ms = 5000) {
  try {
    for (const id of visibleWindows(title)) {
      xdotool('windowfocus', '--sync', id);
      xdotool('key', '--window', id, 'Escape');
    }
    await until(() => visibleWindows(title).length === 0, `"${title}" to close`, ms);
  } catch (error) {
    console.error(`could not close "${title}": ${error.message}`);
  }
}

export function appWindow() {
  const ids = visibleWindows(WINDOW_TITLE);
  if (ids.length === 0) throw new Error('the app window is not shown');
  return ids[ids.length - 1];
}

// A real key press through the X server to this window (the app's by default), so GTK's
// accelerators see it.
export async function pressKeys(keys, window) {
  const target = window ?? (await waitForWindow(WINDOW_TITLE));
  xdotool('windowfocus', '--sync', target);
  xdotool('key', '--clearmodifiers', keys);
}

export function saveArtefact(name, data) {
  mkdirSync(ARTEFACTS, { recursive: true });
  writeFileSync(join(ARTEFACTS, name), data);
}

const painted = (session) =>
  session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

/** A screenshot of the window once the page has drawn what it holds. */
export async function screenshot(session, name) {
  await painted(session);
  saveArtefact(name, Buffer.from(await session.screenshot(), 'base64'));
}

// Whether the local-storage database under the data folder holds this key yet (WebKit keeps
// keys as UTF-16 text; the write-ahead log holds it first).
export function storedOnDisk(home, key) {
  const folder = join(home, 'data', 'local.pelmora.app', 'webview', 'localstorage');
  if (!existsSync(folder)) return false;
  const needles = [Buffer.from(key, 'utf16le'), Buffer.from(key, 'utf8')];
  return readdirSync(folder).some((name) => {
    try {
      const bytes = readFileSync(join(folder, name));
      return needles.some((needle) => bytes.includes(needle));
    } catch {
      return false; // a file replaced while we read it
    }
  });
}
