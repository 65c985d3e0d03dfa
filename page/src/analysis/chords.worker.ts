import { type ChordsReply, type ChordsRequest, detectChords } from './chords';
import { serveOneJob } from './workerShell';

serveOneJob<ChordsReply>(
  (data) => {
    const { samples, sampleRate, grid, key } = data as ChordsRequest;
    return { chords: detectChords(samples, sampleRate, grid, key ?? null) };
  },
  { error: true },
);
