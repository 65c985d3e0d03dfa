#!/usr/bin/env node
// Draws the phone page's bitmap icons from public/phone/icon.svg with headless Chromium:
// the touch icon and the manifest's plain and maskable sizes. The maskable one fills its
// square and keeps the drawing inside the central safe circle. Run after changing the icon.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../e2e/host.mjs';

const folder = resolve(dirname(fileURLToPath(import.meta.url)), '../public/phone');
const svg = readFileSync(join(folder, 'icon.svg'), 'utf8');
const maskable = svg
  .replace('rx="224" ', '')
  .replace(/(<rect width="1024" height="1024"[^>]*\/>)([\s\S]*)(<\/svg>)/, '$1<g transform="translate(102 102) scale(0.8)">$2</g>$3');

const icons = [
  ['apple-touch-icon.png', 180, svg],
  ['icon-192.png', 192, svg],
  ['icon-512.png', 512, svg],
  ['icon-maskable-512.png', 512, maskable],
];

const profile = mkdtempSync(join(tmpdir(), 'pelmora-icons-'));
const context = await launchChromium(profile);
try {
  const page = await context.newPage();
  for (const [name, size, source] of icons) {
    await page.setViewportSize({ width: size, height: size });
    const body = source.replace('<svg ', `<svg width="${size}" height="${size}" `);
    await page.setContent(`<style>html,body{margin:0;background:transparent}svg{display:block}</style>${body}`);
    writeFileSync(join(folder, name), await page.screenshot({ omitBackground: true }));
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
