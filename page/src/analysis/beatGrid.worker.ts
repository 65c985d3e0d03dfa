import { type BeatGridReply, type BeatGridRequest, detectBeatGrid } from './beatGrid';
import { serveOneJob } from './workerShell';

serveOneJob<BeatGridReply>(
  (data) => {
    const { samples, sampleRate, beatsPerBar = 4 } = data as BeatGridRequest;
    return { grid: detectBeatGrid(samples, sampleRate, beatsPerBar) };
  },
  { error: true },
);
