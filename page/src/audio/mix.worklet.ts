// The live mix's audio worklet module. Real-time promise: see vocalMixProcessor.
import { VocalMixProcessor } from './vocalMixProcessor';

registerProcessor('vocal-mix', VocalMixProcessor);
