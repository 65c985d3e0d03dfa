// The phone page the app carries, laid out by WebKitGTK with its own fonts: with a sung take
// imported, the roll's tool row stays one line of whole, finger-sized buttons at phone widths.
// The app's window does not shrink below 720 px, so the page itself is narrowed to each width.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { it } from 'node:test';

import { assertOneLineOfTools, MEASURE_TOOL_ROW } from '../phoneToolRow.mjs';
import { BINARY, screenshot, waitFor, withFreshApp } from './harness.mjs';

it('keeps the phone roll\u2019s tools on one line at 360, 390 and 430 px in WebKitGTK', { timeout: 180000 }, async () => {
  await withFreshApp([], async ({ app, session }) => {
    const take = join(app.folder, 'take.wav');
    execFileSync(join(dirname(BINARY), 'pelmora-sung-wav'), [`--output=${take}`, '--seconds=4', '--seed=5']);
    await session.call('POST', '/url', { url: 'pelmora://localhost/phone.html' });
    await waitFor(session, `return document.body?.textContent.includes('Your vocal. Your notes.')`, 20000);
    // The file picker's answer, as the page receives it.
    await session.execute(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const files = new DataTransfer();
       files.items.add(new File([bytes], 'take.wav', { type: 'audio/wav' }));
       const input = document.querySelector('input[accept="audio/*"]');
       input.files = files.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      [readFileSync(take).toString('base64')],
    );
    await waitFor(session, `return /notes · audio stays on this device/.test(document.querySelector('.phone-status')?.textContent ?? '')`, 60000);
    for (const width of [360, 390, 430]) {
      await session.execute(`Object.assign(document.querySelector('.phone-page').style, { maxWidth: '${width}px', margin: '0' });`);
      assertOneLineOfTools(await session.execute(MEASURE_TOOL_ROW), `at ${width} px in WebKitGTK`);
      await screenshot(session, `phone-app-${width}.png`);
    }
  });
});
