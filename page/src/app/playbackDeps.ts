// The player's services in the product: the core's audio through the backend client and
// the live mix engine in the player's context. Tests give stand-ins.
import { MixEngine } from '../audio/mixEngine';
import type { MixCallbacks, PlaybackDeps } from '../audio/playbackTransport';
import type { MixState } from '../domain/mixState';
import { desktopApi } from '../backend/client';

export const INITIAL_MIX: MixState = Object.freeze({ vocalLevel: 1, backingLevel: 0.15, offset: 0, backingName: null });

export const productPlaybackDeps: PlaybackDeps = Object.freeze({
  originalAudio: (assetId: string) => desktopApi.originalAudio({ assetId }),
  correctedAudio: (renderId: string) => desktopApi.correctedAudio({ renderId }),
  startMix: (context: AudioContext, on: MixCallbacks) => MixEngine.start(context, on.onMeters, on.onProcessorError, on.onStatus, on.onDelay, on.onReport),
});
