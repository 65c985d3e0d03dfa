// The installed plugins by category, searched and filtered; a pick inserts the plugin at the
// chosen position (or the end of the main chain).
import { useMemo, useState } from 'react';
import { categoryLabels, type ChainPlugin } from '../domain/pluginChain';
import { InfoTip } from '../ui';
import { ChainGlyph } from './ChainGlyph';
import { filterKeys, filterLabel, filterPlugins, SCAN_TEXT, type CategoryFilter, type ScanStatus } from './pluginList';

export interface PluginBrowserProps {
  plugins: readonly ChainPlugin[];
  targetLabel: string | null;
  onPick: (entry: ChainPlugin) => void;
  onCancelTarget: () => void;
  status: ScanStatus | null;
  onRescan?: () => void;
  /** The chain holds as many plugins as it may. */
  full?: boolean;
}

export function PluginBrowser({ plugins, targetLabel, onPick, onCancelTarget, status, onRescan, full = false }: PluginBrowserProps) {
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<CategoryFilter>('all');
  const groups = useMemo(() => filterPlugins(plugins, search, filter), [plugins, search, filter]);
  const count = groups.reduce((n, g) => n + g.entries.length, 0);

  let line: { text: string; status: boolean } | null = null;
  if (status) line = { text: status.message, status: true };
  else if (count === 0) line = { text: plugins.length > 0 ? `No plugins match “${search}”.` : SCAN_TEXT.empty, status: false };

  return (
    <div className="plugin-browser">
      <div className="plugin-target" role="status" data-target={String(targetLabel !== null)}>
        <ChainGlyph name="plus" size={12} />
        <span className="plugin-target-text">{targetLabel ?? 'Add to end of chain'}</span>
        <InfoTip label="About inserting plugins" align="end">
          Choose a plugin to insert it here. Click a + on any wire to choose a different position.
        </InfoTip>
        {targetLabel !== null ? (
          <button type="button" className="plugin-target-cancel" aria-label="Cancel insert position" onClick={onCancelTarget}>
            ✕
          </button>
        ) : null}
      </div>
      <label className="plugin-search">
        <ChainGlyph name="search" size={14} />
        <span className="sr-only">Search plugins</span>
        <input type="search" placeholder="Search plugins" value={search} onChange={(e) => setSearch(e.currentTarget.value)} />
      </label>
      <div className="plugin-filters" role="group" aria-label="Filter plugins">
        {filterKeys.map((key) => (
          <button key={key} type="button" className="chain-chip" aria-pressed={filter === key} onClick={() => setFilter(key)}>
            {filterLabel(key)}
          </button>
        ))}
      </div>
      <div className="plugin-list" role="region" aria-label={`${count} plugins`}>
        {groups.map((group) => (
          <section key={group.category} className="plugin-group" style={{ '--cat': `var(--cat-${group.category})` } as React.CSSProperties}>
            <h4 className="plugin-group-head">
              <span className="chain-swatch" />
              {categoryLabels[group.category]}
              <span className="plugin-group-count">{group.entries.length}</span>
            </h4>
            {group.entries.map((entry) => (
              <button
                key={entry.classId}
                type="button"
                className="plugin-entry"
                title={`${entry.name} · ${entry.vendor} · VST3`}
                disabled={full}
                onClick={() => onPick(entry)}
              >
                <span className="chain-tile">
                  <ChainGlyph name={entry.category} size={14} />
                </span>
                {entry.name}
              </button>
            ))}
          </section>
        ))}
        {line ? (
          <p className="plugin-list-line" role={line.status ? 'status' : undefined}>
            {line.text}
          </p>
        ) : null}
      </div>
      {onRescan ? (
        <button type="button" className="link-btn plugin-rescan" disabled={status?.busy === true} onClick={onRescan}>
          Rescan installed plugins
        </button>
      ) : null}
    </div>
  );
}
