// A test tap, not part of the product: records its two inputs (the mix node's output and
// the source it was fed) frame by frame with the context frame of each chunk.
const CHUNK = 4096;

class StreamTap extends AudioWorkletProcessor {
  private out = new Float32Array(CHUNK);
  private src = new Float32Array(CHUNK);
  private used = 0;
  private first = -1;

  process(inputs: Float32Array[][]): boolean {
    const out = inputs[0]?.[0];
    const src = inputs[1]?.[0];
    const n = 128;
    if (this.first < 0) this.first = Math.round(currentTime * sampleRate);
    for (let i = 0; i < n; i += 1) {
      this.out[this.used + i] = out ? out[i] : 0;
      this.src[this.used + i] = src ? src[i] : 0;
    }
    this.used += n;
    if (this.used === CHUNK) {
      this.port.postMessage({ frame: this.first, out: this.out, src: this.src }, [this.out.buffer, this.src.buffer]);
      this.out = new Float32Array(CHUNK);
      this.src = new Float32Array(CHUNK);
      this.used = 0;
      this.first = -1;
    }
    return true;
  }
}

registerProcessor('stream-tap', StreamTap);
