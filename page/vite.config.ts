import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { phoneOfflineWorker } from './phone/offlineWorker';

// The shell serves dist/ from the root of its own origin, so absolute /assets/ paths hold.
// Content hashes stay in every output name: without them worker outputs can overwrite
// each other or a page chunk, and the shell's embedded-file table is generated from dist/.
export default defineConfig({
  base: '/',
  plugins: [react(), phoneOfflineWorker()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        phone: resolve(import.meta.dirname, 'phone.html'),
        // The mix worklet is loaded by URL into an audio context, never imported by a page.
        mixWorklet: resolve(import.meta.dirname, 'src/audio/mixWorklet.ts'),
      },
      // The worklet entry exists for its URL export: keep entry exports.
      preserveEntrySignatures: 'exports-only',
      // Code shared by both entries (the interface library, the kit, the shared sheet)
      // goes into one chunk named after the shared sheet.
      output: { codeSplitting: { groups: [{ name: 'styles', minShareCount: 2 }] } },
    },
  },
  worker: { format: 'es' },
});
