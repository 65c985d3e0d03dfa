// What an audio context plays, recorded: every AudioContext made after this runs in a page
// has a destination that feeds the real output and a recorder worklet keeping each block
// with its frame, and every buffer it decodes. window.__heard(t0, t1) answers the newest context's left channel between
// two context times. Runs as a Chromium init script or through WebDriver before the page
// makes its context; it must stay self-contained. Under a policy that refuses worklet modules
// from blob: URLs (the real app's), a script processor records instead: its chunks follow
// one another, but their playback times are not regular in every engine, so they are
// counted, and __heard's times are then only relative. Each chunk keeps its playback time
// too: when the page's thread was busy, WebKit delivers the late chunks in a burst whose
// times stand still, by when its two buffers have been written over.
export function tapContexts(scriptProcessor = false) {
  const recorder = `registerProcessor('output-tap', class extends AudioWorkletProcessor {
    constructor() {
      super();
      // A start's time, answered with the frame the audio thread has reached on hearing of it.
      this.port.onmessage = (event) => this.port.postMessage({ startAt: event.data.startAt, reached: currentFrame });
    }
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
      const record = { context: this, rate: this.sampleRate, blocks: [], decoded: [], decodedSizes: [] };
      window.__taps.push(record);
      Object.defineProperty(this, 'destination', { value: tap });
      if (scriptProcessor) {
        const node = this.createScriptProcessor(16384, 2, 2);
        let frame = 0;
        node.onaudioprocess = (event) => {
          const input = event.inputBuffer;
          frame += input.length;
          record.blocks.push({
            frame: frame - input.length,
            at: event.playbackTime,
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
        node.port.onmessage = (event) => {
          if ('startAt' in event.data) {
            if (event.data.reached + 128 > Math.round(event.data.startAt * this.sampleRate)) window.__lateStarts += 1;
          } else record.blocks.push(event.data);
        };
        record.node = node;
        tap.connect(node);
        node.connect(real);
      });
    }
  };
  // Every buffer a context decodes is kept too, in the order the decodes finish, with the
  // size of the file it came from (the decoder takes the bytes away).
  const decode = Native.prototype.decodeAudioData;
  window.AudioContext.prototype.decodeAudioData = function (bytes, ...rest) {
    const record = window.__taps.find((r) => r.context === this);
    const size = bytes.byteLength;
    return decode.call(this, bytes, ...rest).then((buffer) => {
      record?.decoded.push(buffer);
      record?.decodedSizes.push(size);
      return buffer;
    });
  };
  // A start asked less than one block ahead of its time can begin late, and the browser then
  // plays the buffer from the asked offset, not from where it would be by now: a check of
  // sample alignment cannot judge a run that had one, so such starts are counted. The page's
  // clock can trail the audio thread, which renders several blocks at a time: the recorder
  // is asked too how far the audio thread had gone once the start was made.
  window.__lateStarts = 0;
  for (const kind of [AudioScheduledSourceNode, AudioBufferSourceNode]) {
    const start = kind.prototype.start;
    kind.prototype.start = function (when = 0, ...rest) {
      if (when > 0 && when - this.context.currentTime < 128 / this.context.sampleRate) window.__lateStarts += 1;
      const result = start.call(this, when, ...rest);
      if (when > 0) window.__taps.find((r) => r.context === this.context)?.node?.port.postMessage({ startAt: when });
      return result;
    };
  }
  /** Whether the newest context's recorded blocks reach context time t: they arrive by
   * message, so under load they can trail the clock by far more than one block. */
  window.__heardReaches = (t) => {
    const record = window.__taps[window.__taps.length - 1];
    const last = record?.blocks[record.blocks.length - 1];
    return last !== undefined && last.frame + last.left.length >= Math.round(t * record.rate);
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

