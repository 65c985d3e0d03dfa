// A desktop shell for the harmony tests: every command waits until the test answers it, so a
// test sees exactly which requests are outstanding and in which order they were made.
import { expect, vi } from 'vitest';
import { encodeFloatWav } from '../../backend/bodies';
import { SHELL_BRIDGE, SHELL_MARKER, type ShellBridge, type ShellEvent } from '../../backend/shell';
import type { DecodedAudio } from '../../roll/audioBuffers';

export interface FakeCall {
  command: string;
  args: unknown;
  headers: Record<string, string>;
  answer: (value: unknown) => void;
  refuse: (failure: unknown) => void;
  /** The ordered channel the command was given, if any. */
  channel?: { onmessage: ((message: unknown) => void) | null };
}

type Global = Record<string, unknown>;

export function installFakeDesktop() {
  const calls: FakeCall[] = [];
  const listeners = new Map<string, Set<(event: ShellEvent) => void>>();
  class Channel<T> {
    onmessage: ((message: T) => void) | null = null;
  }
  const bridge: ShellBridge = {
    invoke: (command, args, options) =>
      new Promise((answer, refuse) => {
        const channel = (args as { stats?: FakeCall['channel'] } | null)?.stats;
        calls.push({ command, args, headers: options?.headers ?? {}, answer, refuse, channel });
      }),
    listen: (async (event: string, handler: (event: ShellEvent) => void) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    }) as ShellBridge['listen'],
    Channel: Channel as ShellBridge['Channel'],
    dialogs: { open: vi.fn(async () => null), save: vi.fn(async () => null) },
    updater: { check: vi.fn(async () => null) },
    window: { label: 'main' },
  };
  (globalThis as Global)[SHELL_BRIDGE] = bridge;
  (globalThis as Global)[SHELL_MARKER] = true;
  const named = (command: string) => calls.filter((call) => call.command === command);
  return {
    bridge,
    calls,
    named,
    /** The one call of this command that is still unanswered, waited for with a bound. */
    async next(command: string, count = 1): Promise<FakeCall> {
      await vi.waitFor(() => expect(named(command).length).toBeGreaterThanOrEqual(count), { timeout: 2000 });
      return named(command)[count - 1];
    },
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload } as ShellEvent);
    },
    uninstall() {
      delete (globalThis as Global)[SHELL_BRIDGE];
      delete (globalThis as Global)[SHELL_MARKER];
    },
  };
}

/** A mono float WAV's bytes as the core would answer them. */
export const wavOf = (samples: ArrayLike<number>, sampleRate: number, channels = 1) =>
  encodeFloatWav(Array.from({ length: channels }, () => samples), sampleRate).buffer as ArrayBuffer;

/** Reads back what `wavOf` wrote, standing in for the webview's decoder. */
export async function decodeFloatWav(bytes: ArrayBuffer, sampleRate: number): Promise<DecodedAudio> {
  const view = new DataView(bytes);
  if (bytes.byteLength < 44 || view.getUint32(0, false) !== 0x52494646) throw new Error('not audio');
  const channels = view.getUint16(22, true);
  const interleaved = new Float32Array(bytes.slice(44));
  const length = interleaved.length / channels;
  const planar = Array.from({ length: channels }, (_, c) => Float32Array.from({ length }, (_, i) => interleaved[i * channels + c]));
  return { numberOfChannels: channels, length, sampleRate, duration: length / sampleRate, getChannelData: (c) => planar[c] };
}
