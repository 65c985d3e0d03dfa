// What an audio context plays, recorded: every AudioContext made after this runs in a page
// has a destination that feeds the real output and a recorder worklet keeping each block
// with its frame. window.__heard(t0, t1) answers the newest context's left channel between
// two context times. Runs as a Chromium init script or through WebDriver before the page
// makes its context; it must stay self-contained. Under a policy that refuses worklet modules
// from blob: URLs (the real app's), a script processor records instead, framed by the
// playback time of each chunk.
export function tapContexts(scriptProcessor = false) {
  const recorder = `registerProcessor('output-tap', class extends AudioWorkletProcessor {
    process(inputs) {
      const input = inputs[0];
      if (input.length > 0) this.port.postMessage({ frame: currentFrame, left: input[0].slice(), right: (input[1] || input[0]).slice() });
      return true;
    }
  });`;
  const url = URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' }));
  const Native = window.AudioContext;
  window.__taps = [];
  window.AudioContext = class extends Native {
    constructor(options) {
      super(options);
      const real = super.destination;
      const tap = this.createGain();
      tap.connect(real);
      const record = { rate: this.sampleRate, blocks: [] };
      window.__taps.push(record);
      Object.defineProperty(this, 'destination', { value: tap });
      if (scriptProcessor) {
        const node = this.createScriptProcessor(2048, 2, 2);
        node.onaudioprocess = (event) => {
          const input = event.inputBuffer;
          record.blocks.push({
            frame: Math.round(event.playbackTime * this.sampleRate),
            left: input.getChannelData(0).slice(),
            right: input.getChannelData(input.numberOfChannels > 1 ? 1 : 0).slice(),
          });
        };
        tap.connect(node);
        node.connect(real);
        return;
      }
      this.audioWorklet.addModule(url).then(() => {
        const node = new AudioWorkletNode(this, 'output-tap', { numberOfInputs: 1, numberOfOutputs: 1, channelCount: 2, channelCountMode: 'explicit' });
        node.port.onmessage = (event) => record.blocks.push(event.data);
        tap.connect(node);
        node.connect(real);
      });
    }
  };
  /** The left channel heard from context time t0 to t1 of the newest context. */
  window.__heard = (t0, t1) => {
    const record = window.__taps[window.__taps.length - 1];
    const from = Math.round(t0 * record.rate);
    const out = new Float32Array(Math.max(0, Math.round(t1 * record.rate) - from));
    for (const block of record.blocks) {
      for (let i = 0; i < block.left.length; i += 1) {
        const at = block.frame + i - from;
        if (at >= 0 && at < out.length) out[at] = block.left[i];
      }
    }
    return out;
  };
}

