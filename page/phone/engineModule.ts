// What the engine worker does with the module: load it, and answer one request by copying its
// bytes into the module, calling it and copying the reply and audio back out.

/** The module's exports; addresses and lengths come back as signed 32-bit numbers. */
export interface EngineExports {
  memory: WebAssembly.Memory;
  alloc(len: number): number;
  dealloc(address: number, len: number): void;
  load_wav(address: number, len: number): number;
  command(address: number, len: number): number;
  reply_ptr(): number;
  reply_len(): number;
  audio_ptr(): number;
  audio_len(): number;
  _initialize(): void;
}

export interface EngineMessage {
  id: number;
  op: string;
  [field: string]: unknown;
}

export interface EngineAnswer {
  reply: Record<string, unknown> & { id: number };
  transfer: Transferable[];
}

export const ENGINE_NOT_LOADED = 'Could not load the audio engine.';

/** Fetches and starts the module; any failure is the one loading message. */
export async function loadEngine(url: URL, fetcher: typeof fetch = fetch): Promise<EngineExports> {
  try {
    const response = await fetcher(url);
    if (!response.ok) throw new Error(ENGINE_NOT_LOADED);
    const { instance } = await WebAssembly.instantiate(await response.arrayBuffer(), {});
    const engine = instance.exports as unknown as EngineExports;
    engine._initialize();
    return engine;
  } catch {
    throw new Error(ENGINE_NOT_LOADED);
  }
}

function requestBytes({ id: _id, wav, ...rest }: EngineMessage): Uint8Array {
  if (rest.op === 'load') return new Uint8Array(wav as ArrayBuffer);
  return new TextEncoder().encode(JSON.stringify(rest));
}

// The memory may have grown during the call, which detaches every earlier view of it.
function copyOut(engine: EngineExports, address: number, len: number): Uint8Array {
  return new Uint8Array(engine.memory.buffer, address >>> 0, len >>> 0).slice();
}

function callWith(engine: EngineExports, op: string, bytes: Uint8Array): number {
  const address = engine.alloc(bytes.length) >>> 0;
  let status: number;
  try {
    new Uint8Array(engine.memory.buffer, address, bytes.length).set(bytes);
    status = op === 'load' ? engine.load_wav(address, bytes.length) : engine.command(address, bytes.length);
  } catch (error) {
    // The request's buffer goes back even after a trap; a second trap must not hide the first.
    try {
      engine.dealloc(address, bytes.length);
    } catch {
      // the first failure is the one reported
    }
    throw error;
  }
  engine.dealloc(address, bytes.length);
  return status;
}

/** One request: the reply with the request's id, and for renders and previews the audio bytes. */
export function answerEngineRequest(engine: EngineExports, message: EngineMessage): EngineAnswer {
  const { id, op } = message;
  try {
    const status = callWith(engine, op, requestBytes(message));
    const reply = JSON.parse(new TextDecoder().decode(copyOut(engine, engine.reply_ptr(), engine.reply_len())));
    if (status !== 0) return { reply: { id, error: String(reply.error) }, transfer: [] };
    if (op === 'load') return { reply: { ...reply, id }, transfer: [] };
    const audio = copyOut(engine, engine.audio_ptr(), engine.audio_len()).buffer;
    return { reply: { ...reply, id, audio }, transfer: [audio] };
  } catch (error) {
    return { reply: { id, error: error instanceof Error ? error.message : String(error) }, transfer: [] };
  }
}
