import { type BackingKeyReply, type BackingKeyRequest, detectBackingKey } from './backingKey';
import { serveOneJob } from './workerShell';

serveOneJob<BackingKeyReply>(
  (data) => {
    const { samples, sampleRate } = data as BackingKeyRequest;
    return { result: detectBackingKey(samples, sampleRate) };
  },
  { error: true },
);
