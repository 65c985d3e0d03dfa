// The category a plugin is shown under, from its name and its VST3 sub-categories.
import type { ChainCategory } from './pluginChain';

const SUITE = /^(nectar|neutron|ozone)\s+\d+$/i;
const NAME_RULES: readonly [RegExp, ChainCategory][] = [
  [/insight|tonal balance|visual mixer|relay|\bmonitor\b|\bconnect\b|vocalign|analy[sz]|meter/i, 'utility'],
  [/breath|de-?click|de-?clip|de-?crackle|de-?hum|de-?noise|de-?plosive|de-?reverb|isolate|repair|spectral editor/i, 'repair'],
  [/reverb|verb\b|delay|echo|dimension|chorus|flanger|phaser|doubler|imager|width/i, 'space'],
  [/pitch|voices|backer|harmon|vocoder|vocalsynth|\btune\b/i, 'voice'],
  [/compress|limit|maximi|\bgate\b|de-?ess|transient|auto-level|dynamics|impact|expander|leveler|stabili/i, 'dynamics'],
  [/\beq\b|equali|saturat|exciter|tape|sculpt|clarity|filter|distort|low end|match/i, 'tone'],
];
const SUBCATEGORY_RULES: readonly [string, ChainCategory][] = [
  ['Analyzer', 'utility'],
  ['Reverb', 'space'],
  ['Delay', 'space'],
  ['Spatial', 'space'],
  ['Modulation', 'space'],
  ['Pitch Shift', 'voice'],
  ['Dynamics', 'dynamics'],
  ['EQ', 'tone'],
  ['Filter', 'tone'],
  ['Distortion', 'tone'],
  ['Mastering', 'suite'],
];

export function chainCategory(name: string, subCategories = ''): ChainCategory {
  if (SUITE.test(name.trim())) return 'suite';
  const subs = subCategories.split('|');
  if (subs.includes('Restoration') && !NAME_RULES[0][0].test(name)) return 'repair';
  for (const [pattern, category] of NAME_RULES) if (pattern.test(name)) return category;
  for (const [sub, category] of SUBCATEGORY_RULES) if (subs.includes(sub)) return category;
  return 'utility';
}
