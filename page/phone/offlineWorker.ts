// Writes "sw-phone.js" beside "phone.html" at build time: the phone page's service worker with
// the list of the files the page needs (its HTML, every script, sheet and worker it reaches,
// and its own folder of icons, manifest and engine), so the page starts without a network.
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import type { Plugin } from 'vite';

const ENTRY = 'phone.html';
const OWN_FOLDER = 'phone';
// The engine module is built apart from the page and put beside it after the page's build.
const ENGINE = 'phone/engine.wasm';

function walk(folder: string): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

type Output = Record<string, { type: 'chunk'; code: string } | { type: 'asset'; source: string | Uint8Array }>;

const textOf = (file: Output[string]) =>
  file.type === 'chunk' ? file.code : typeof file.source === 'string' ? file.source : '';

/** Every output file the entry reaches, by the names its texts mention. */
export function reachedFiles(bundle: Output, entry: string): string[] {
  const names = Object.keys(bundle);
  const reached = new Set([entry]);
  const queue = [entry];
  while (queue.length > 0) {
    const text = textOf(bundle[queue.pop()!]);
    for (const name of names) {
      const base = name.slice(name.lastIndexOf('/') + 1);
      if (!reached.has(name) && text.includes(base)) {
        reached.add(name);
        queue.push(name);
      }
    }
  }
  return [...reached].sort();
}

export function phoneOfflineWorker(): Plugin {
  let publicDir = '';
  return {
    name: 'phone-offline-worker',
    apply: 'build',
    configResolved(config) {
      publicDir = config.publicDir;
    },
    // After writing, when the bundle holds the pages' HTML too.
    writeBundle(options, bundle) {
      if (!(ENTRY in bundle) || !options.dir) return;
      const own = walk(join(publicDir, OWN_FOLDER)).map((path) => relative(publicDir, path).split(sep).join('/'));
      const emitted = Object.keys(bundle).filter((name) => name.startsWith(`${OWN_FOLDER}/`));
      const files = [...new Set([...reachedFiles(bundle as unknown as Output, ENTRY), ...own, ...emitted, ENGINE])].sort();
      const body = readFileSync(new URL('./sw-phone.js', import.meta.url), 'utf8');
      const list = `const PAGE_FILES = ${JSON.stringify(files.map((name) => `./${name}`))};\n`;
      writeFileSync(join(options.dir, 'sw-phone.js'), list + body);
    },
  };
}
