import { ALIGNMENT_FAILED, type AlignmentReply, type AlignmentRequest, estimateAlignment } from './alignment';
import { serveOneJob } from './workerShell';

serveOneJob<AlignmentReply>(
  (data) => {
    const { vocal, backing, sampleRate } = data as AlignmentRequest;
    return { result: estimateAlignment(vocal, backing, sampleRate) };
  },
  { error: ALIGNMENT_FAILED },
);
