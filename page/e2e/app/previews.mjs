// The audio preview dialog in the real app, as the import tests read it.
import { waitFor } from './harness.mjs';

/** The preview dialog's title, facts and waveform, once its waveform is drawn. */
export async function previewShown(session) {
  await waitFor(session, 'return !!document.querySelector(".audio-preview .waveform-peaks")', 20000);
  return session.execute(
    `const q = (s) => document.querySelector('.audio-preview ' + s);
     return [q('#preview-title').textContent, q('.preview-file-name').textContent, q('.preview-facts').textContent,
       q('.waveform').getAttribute('aria-label'),
       [...document.querySelectorAll('.audio-preview .waveform-peaks')].map((path) => path.getAttribute('d').split('M').length - 1)];`,
  );
}
