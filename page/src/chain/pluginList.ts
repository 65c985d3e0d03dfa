// The installed plugins as the browser lists them: entries made from the catalog, the search
// over name, vendor and category, the groups in their fixed order, and the scan's texts.
import { chainCategory } from '../domain/chainCategory';
import type { PluginInfo } from '../domain/audio';
import { categoryLabels, type ChainCategory, type ChainPlugin } from '../domain/pluginChain';

export type CategoryFilter = 'all' | ChainCategory;
export const groupOrder: readonly ChainCategory[] = ['suite', 'tone', 'dynamics', 'space', 'voice', 'repair', 'utility'];
export const filterKeys: readonly CategoryFilter[] = ['all', ...groupOrder];
export const filterLabel = (key: CategoryFilter): string => (key === 'all' ? 'All' : categoryLabels[key]);

export interface ScanStatus {
  busy: boolean;
  message: string;
}

export const SCAN_TEXT = {
  finding: 'Finding installed VST3 plugins…',
  rescanning: 'Rescanning installed VST3 plugins…',
  unavailable: 'Plugins run in the desktop app.',
  failed: 'The plugin scan failed.',
  // The folders this platform's plugins are installed in.
  empty: 'No VST3 effects were found in ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3.',
} as const;

export const pluginEntry = (info: PluginInfo): ChainPlugin => ({
  classId: info.classId,
  name: info.name,
  vendor: info.vendor,
  category: chainCategory(info.name, info.subCategories),
});

export interface PluginGroup {
  category: ChainCategory;
  entries: ChainPlugin[];
}

/** Every word must occur somewhere in "{name} {vendor} {category label}"; order and case do not matter. */
export function filterPlugins(plugins: readonly ChainPlugin[], search: string, filter: CategoryFilter): PluginGroup[] {
  const words = search.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const passes = (p: ChainPlugin) => {
    if (filter !== 'all' && p.category !== filter) return false;
    const text = `${p.name} ${p.vendor} ${categoryLabels[p.category]}`.toLowerCase();
    return words.every((word) => text.includes(word));
  };
  const passing = plugins.filter(passes);
  return groupOrder
    .map((category) => ({ category, entries: passing.filter((p) => p.category === category) }))
    .filter((group) => group.entries.length > 0);
}
