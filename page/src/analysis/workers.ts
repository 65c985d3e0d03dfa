// Starts the analysis workers. Each is a module worker for one job: the caller posts one
// request (transferring its sample arrays), takes the one reply and terminates the worker.
// The URLs stay literal inside `new Worker(...)` so the bundler emits each worker script.

export function startBeatGridWorker(): Worker {
  return new Worker(new URL('./beatGrid.worker.ts', import.meta.url), { type: 'module' });
}

export function startChordsWorker(): Worker {
  return new Worker(new URL('./chords.worker.ts', import.meta.url), { type: 'module' });
}

export function startBackingKeyWorker(): Worker {
  return new Worker(new URL('./backingKey.worker.ts', import.meta.url), { type: 'module' });
}

export function startAlignmentWorker(): Worker {
  return new Worker(new URL('./alignment.worker.ts', import.meta.url), { type: 'module' });
}
