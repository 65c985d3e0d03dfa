// Offline renders of the built mix worklet, run inside a page (headless Chromium or the
// real app's web view). renderMix is serialised into the page, so it closes over nothing.

/** The built worklet's asset path in a product build folder. */
export async function workletAsset(distDir) {
  const { readdirSync } = await import('node:fs');
  const name = readdirSync(`${distDir}/assets`).find((file) => /^mix\.worklet-.*\.js$/.test(file));
  if (!name) throw new Error(`no mix worklet in ${distDir}/assets`);
  return `/assets/${name}`;
}

export async function renderMix(workletUrl, rate) {
  const QUANTUM = 128;
  const DELAY = rate === 48000 ? 16896 : 16384;
  const waitFor = (port, test, what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what}`)), 10000);
      port.addEventListener('message', function listen(event) {
        if (!test(event.data)) return;
        clearTimeout(timer);
        port.removeEventListener('message', listen);
        resolve(event.data);
      });
      port.start();
    });

  async function setup(seconds) {
    const context = new OfflineAudioContext(2, Math.round(seconds * rate), rate);
    await context.audioWorklet.addModule(workletUrl);
    const node = new AudioWorkletNode(context, 'vocal-mix', {
      numberOfInputs: 26,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      channelCount: 2,
      channelCountMode: 'explicit',
    });
    node.connect(context.destination);
    await waitFor(node.port, (m) => m && m.ready === true, 'ready');
    return { context, node };
  }
  /** Plays one channel, or a [left, right] pair, into an input of the node. */
  const play = (context, node, input, samples, start = 0) => {
    const channels = Array.isArray(samples) ? samples : [samples];
    const buffer = context.createBuffer(channels.length, channels[0].length, rate);
    channels.forEach((channel, c) => buffer.copyToChannel(channel, c));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(node, 0, input);
    source.start(start / rate);
  };
  const constant = (length, value) => new Float32Array(length).fill(value);
  const tone = (length) => Float32Array.from({ length }, (_, i) => 0.4 * Math.cos(i / 13) * Math.cos(i / 191));
  const every = (channel, step) => Array.from(channel.filter((_, i) => i % step === 0));

  // The two lead lanes sum side by side, and a full-scale peak on the right alone takes both
  // sides down to leave at the ceiling.
  const lanes = await setup(0.25);
  const length = Math.round(0.25 * rate);
  const peak = constant(length, -0.1);
  peak[4000] = 0.7;
  play(lanes.context, lanes.node, 0, [constant(length, 0.2), peak]);
  play(lanes.context, lanes.node, 2, constant(length, 0.3));
  const lanesRendered = await lanes.context.startRendering();
  const [lanesOut, lanesRight] = [0, 1].map((c) => lanesRendered.getChannelData(c));

  // +6 dB wanted on a note from 0.3 to 0.7 s of a version 2 render without gains.
  const gain = await setup(1);
  gain.context.suspend(QUANTUM / rate).then(async () => {
    gain.node.port.postMessage({
      noteGains: [{ noteId: 'a', startSeconds: 0.3, endSeconds: 0.7, gainDb: 0, desiredDb: 6, envelopeVersion: 2 }],
      lane: 0,
    });
    gain.node.port.postMessage({ noteClock: { running: true, when: 0, offset: 0, speed: 1, loop: null }, lane: 0 });
    // Detaching a chain that is not there changes nothing audible but is answered, so the
    // answer tells that the messages before it were taken.
    gain.node.port.postMessage({ type: 'vst-config', stage: 4, id: 0 });
    await waitFor(gain.node.port, (m) => m && m.type === 'vst-delay', 'vst-delay');
    gain.context.resume();
  });
  play(gain.context, gain.node, 0, constant(rate, 0.1));
  const gainOut = (await gain.context.startRendering()).getChannelData(0);
  const dbAt = (seconds) => 20 * Math.log10(gainOut[Math.round(seconds * rate)] / 0.1);

  // A chain on the instrumental stage: dry while inactive, then the stream's wet blocks. Each
  // side has its own signal and the stream its own gain for each (0.5 left, −0.25 right), so
  // a side sent, returned or played from the other shows.
  async function chained(active) {
    const seconds = (DELAY + 8192) / rate;
    const { context, node } = await setup(seconds);
    const stream = new MessageChannel();
    const packets = [];
    stream.port2.onmessage = (event) => packets.push(event.data);
    const begin = 8 * QUANTUM; // the source starts once the chain is attached
    const input = tone(Math.round(seconds * rate) - begin);
    const inputRight = input.map((v, i) => 0.5 * v + 0.1 * Math.sin(i / 5));
    play(context, node, 1, [input, inputRight], begin);
    let answered = 0;
    const answer = () => {
      for (; answered < packets.length; answered += 1) {
        const p = packets[answered];
        const wet = p.pcm.slice(0, 2048).map((v, i) => v * (i < 1024 ? 0.5 : -0.25));
        stream.port2.postMessage({ type: 'vst-output', id: 5, start: p.start, latency: 0, pcm: wet }, [wet.buffer]);
      }
    };
    context.suspend(QUANTUM / rate).then(async () => {
      node.port.postMessage({ type: 'vst-transport', running: true });
      node.port.postMessage({ type: 'vst-active', stage: 1, active });
      node.port.postMessage({ type: 'vst-config', stage: 1, id: 5, latency: 0, port: stream.port1 }, [stream.port1]);
      await waitFor(node.port, (m) => m && m.type === 'vst-delay', 'vst-delay');
      context.resume();
    });
    // Pump: at each packet boundary wait for the packet, answer it, go on.
    for (let k = 1; QUANTUM + k * 1024 < seconds * rate - QUANTUM; k += 1) {
      context.suspend((QUANTUM + k * 1024) / rate).then(async () => {
        const deadline = Date.now() + 10000;
        while (packets.length < k && Date.now() < deadline) await new Promise((r) => setTimeout(r, 1));
        answer();
        context.resume();
      });
    }
    const rendered = await context.startRendering();
    const [out, outRight] = [0, 1].map((c) => rendered.getChannelData(c));
    const first = out.findIndex((v) => v !== 0);
    let worst = 0;
    for (let f = first; f < out.length; f += 1) {
      const at = f - DELAY - begin;
      const want = (active ? 0.5 : 1) * Math.fround(input[at] ?? 0);
      const wantRight = (active ? -0.25 : 1) * Math.fround(inputRight[at] ?? 0);
      worst = Math.max(worst, Math.abs(out[f] - want), Math.abs(outRight[f] - wantRight));
    }
    return { first, worst, packets: packets.length, samples: [every(out, 8), every(outRight, 8)] };
  }
  const dry = await chained(false);
  const wet = await chained(true);

  return {
    lanes: [lanesOut[2000], lanesRight[2000]],
    peak: [lanesOut[4000], lanesRight[4000]],
    noteGainDb: [0.24, 0.3, 0.5, 0.7, 0.76].map(dbAt),
    dry: { first: dry.first, worst: dry.worst },
    wet: { first: wet.first, worst: wet.worst, packets: wet.packets },
    expectedFirst: DELAY + 8 * QUANTUM,
    samples: [every(lanesOut, 4), every(lanesRight, 4), every(gainOut, 16), ...dry.samples, ...wet.samples],
  };
}
