// A backend that refuses every live plugin stream as the core on Linux does, for pages that
// run the real mix engine without a core.
const refusal = { code: 'not_implemented', message: 'Live plugin chains are not built on this system.', operation: 'vst3_stream_open' };
const refused = () => Promise.reject(refusal);

export const refusedStreams = {
  openVst3Stream: refused,
  updateVst3Graph: refused,
  closeVst3Stream: refused,
  editVst3Stream: refused,
  snapshotVst3Stream: refused,
};
