// The kit's line icons on a 16-unit grid. Strokes are 1.5 units in the current text colour
// with round caps and joins; `solid` parts are filled with the current colour, not stroked.

export interface IconShape {
  /** Path data, stroked. */
  lines?: string[];
  /** Path data, filled. */
  solid?: string[];
}

export const ICONS = {
  play: { solid: ['M5 3.2v9.6a.6.6 0 0 0 .9.5l7.4-4.8a.6.6 0 0 0 0-1L5.9 2.7a.6.6 0 0 0-.9.5Z'] },
  pause: { solid: ['M4 3h2.6v10H4Z', 'M9.4 3H12v10H9.4Z'] },
  stop: { solid: ['M5 3.5h6a1.5 1.5 0 0 1 1.5 1.5v6a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 11V5A1.5 1.5 0 0 1 5 3.5Z'] },
  rewind: { solid: ['M3 3h2v10H3Z', 'M13 3.5v9a.5.5 0 0 1-.8.4L6.4 8.4a.5.5 0 0 1 0-.8l5.8-4.5a.5.5 0 0 1 .8.4Z'] },
  loop: { lines: ['M3 8.5V7a3 3 0 0 1 3-3h7', 'M11 2l2 2-2 2', 'M13 7.5V9a3 3 0 0 1-3 3H3', 'M5 14l-2-2 2-2'] },
  speed: { lines: ['M2.5 12a5.5 5.5 0 1 1 11 0', 'M8 12l3-4'] },
  clock: { lines: ['M8 2.5a5.5 5.5 0 1 1 0 11a5.5 5.5 0 0 1 0-11Z', 'M8 5v3.2l2 1.3'] },
  beats: { lines: ['M3 3v10', 'M8 3v10', 'M13 3v10', 'M3 8h2', 'M8 8h2', 'M13 8h-2'] },
  playhead: { lines: ['M8 7v7'], solid: ['M4.5 2h7L8 6.5Z'] },
  follow: { lines: ['M5 7v7', 'M9 9.5h5', 'M12 7.5l2 2-2 2'], solid: ['M2 2h6L5 6Z'] },
  volume: { lines: ['M2.5 6h2.5L8.5 3v10L5 10H2.5Z', 'M11 5.5a3.5 3.5 0 0 1 0 5', 'M12.8 3.5a6 6 0 0 1 0 9'] },
  metronome: { lines: ['M6 2.5h4l2.5 11h-9Z', 'M3.5 10.5h9', 'M8 10.5l4-7'] },
  marker: { lines: ['M8 14s-4.5-4.2-4.5-7.5a4.5 4.5 0 0 1 9 0C12.5 9.8 8 14 8 14Z', 'M8 5v3'] },
  tuning: { lines: ['M1.5 9c1.5-4 3-4 4.5 0s3 4 4.5 0'], solid: ['M11 5.5h2.5a1.5 1.5 0 0 1 0 3H11a1.5 1.5 0 0 1 0-3Z'] },
  wave: { lines: ['M2 6.5v3', 'M4.4 4v8', 'M6.8 2.5v11', 'M9.2 5v6', 'M11.6 3.5v9', 'M14 6.5v3'] },
  notes: { lines: ['M2.5 2.5h11v11h-11Z', 'M6 2.5v11', 'M10 2.5v11'], solid: ['M5 2.5h2v6H5Z', 'M9 2.5h2v6H9Z'] },
  chain: { lines: ['M2 8h4.5', 'M6.5 8l3-4h3.5', 'M6.5 8l3 4h3.5', 'M11.5 2.5l1.5 1.5-1.5 1.5', 'M11.5 10.5l1.5 1.5-1.5 1.5'] },
  mix: { lines: ['M4 2.5v11', 'M8 2.5v11', 'M12 2.5v11', 'M2.5 10h3', 'M6.5 5h3', 'M10.5 8h3'] },
  file: { lines: ['M4 1.5h5.5l3 3v10H4Z', 'M9.5 1.5v3h3', 'M6.5 9v3', 'M8.5 7.5v4.5', 'M10.5 9.5v2.5'] },
  import: { lines: ['M8 2v7.5', 'M5 6.5l3 3 3-3', 'M2.5 10.5v2.5h11v-2.5'] },
  export: { lines: ['M8 9.5V2', 'M5 5l3-3 3 3', 'M2.5 10.5v2.5h11v-2.5'] },
  save: { lines: ['M2.5 2.5h9l2 2v9h-11Z', 'M5 2.5v3.5h5V2.5', 'M5 13.5V9.5h6v4'] },
  folder: { lines: ['M1.8 4a1 1 0 0 1 1-1h3.5l1.5 1.5h5.4a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H2.8a1 1 0 0 1-1-1Z'] },
  // Three sliders, each knob at its own setting.
  settings: {
    lines: [
      'M2 3.5h1.75', 'M7.25 3.5H14', 'M5.5 1.75a1.75 1.75 0 1 1 0 3.5a1.75 1.75 0 0 1 0-3.5Z',
      'M2 8h6.75', 'M12.25 8H14', 'M10.5 6.25a1.75 1.75 0 1 1 0 3.5a1.75 1.75 0 0 1 0-3.5Z',
      'M2 12.5h3.25', 'M8.75 12.5H14', 'M7 10.75a1.75 1.75 0 1 1 0 3.5a1.75 1.75 0 0 1 0-3.5Z',
    ],
  },
  view: { lines: ['M1.5 8s2.5-4.5 6.5-4.5S14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8Z', 'M8 6a2 2 0 1 1 0 4a2 2 0 0 1 0-4Z'] },
  undo: { lines: ['M5.5 3.5l-3 3 3 3', 'M2.5 6.5h7a3.5 3.5 0 0 1 0 7H7'] },
  redo: { lines: ['M10.5 3.5l3 3-3 3', 'M13.5 6.5h-7a3.5 3.5 0 0 0 0 7H9'] },
  'zoom-in': { lines: ['M7 2.5a4.5 4.5 0 1 1 0 9a4.5 4.5 0 0 1 0-9Z', 'M10.3 10.3l3.2 3.2', 'M5 7h4', 'M7 5v4'] },
  'zoom-out': { lines: ['M7 2.5a4.5 4.5 0 1 1 0 9a4.5 4.5 0 0 1 0-9Z', 'M10.3 10.3l3.2 3.2', 'M5 7h4'] },
  'fit-pitch': { lines: ['M2 5V2h3', 'M11 2h3v3', 'M14 11v3h-3', 'M5 14H2v-3', 'M8 4.5v7', 'M6.5 6L8 4.5 9.5 6', 'M6.5 10L8 11.5 9.5 10'] },
  fit: { lines: ['M2 5V2h3', 'M11 2h3v3', 'M14 11v3h-3', 'M5 14H2v-3', 'M4.5 8h7', 'M6 6.5L4.5 8 6 9.5', 'M10 6.5L11.5 8 10 9.5'] },
  select: { lines: ['M2 5V2h3', 'M11 2h3v3', 'M14 11v3h-3', 'M5 14H2v-3', 'M5 8l2 2 4-4'] },
  check: { lines: ['M3 8.5l3 3 7-7'] },
  cancel: { lines: ['M4 4l8 8', 'M12 4l-8 8'] },
  info: { lines: ['M8 1.75a6.25 6.25 0 1 1 0 12.5a6.25 6.25 0 0 1 0-12.5Z', 'M8 7.5v4'], solid: ['M7.1 5a.9.9 0 1 0 1.8 0a.9.9 0 0 0-1.8 0Z'] },
  warning: { lines: ['M8 2L1.8 13h12.4Z', 'M8 6.5v3.2'], solid: ['M7.15 11.6a.85.85 0 1 0 1.7 0a.85.85 0 0 0-1.7 0Z'] },
  error: { lines: ['M8 1.75a6.25 6.25 0 1 1 0 12.5a6.25 6.25 0 0 1 0-12.5Z', 'M5.8 5.8l4.4 4.4', 'M10.2 5.8l-4.4 4.4'] },
  spinner: { lines: ['M8 2a6 6 0 0 1 6 6'] },
  'chevron-down': { lines: ['M4 6l4 4 4-4'] },
  more: { solid: ['M2 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z', 'M6.6 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z', 'M11.2 8a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 0 0-2.8 0Z'] },
  'arrow-left': { lines: ['M13 8H3', 'M7 4L3 8l4 4'] },
  'arrow-right': { lines: ['M3 8h10', 'M9 4l4 4-4 4'] },
  'arrow-up': { lines: ['M8 13V3', 'M4 7l4-4 4 4'] },
  'arrow-down': { lines: ['M8 3v10', 'M4 9l4 4 4-4'] },
  monitor: { lines: ['M2 3h12v8H2Z', 'M8 11v2.5', 'M5 13.5h6'] },
  sun: {
    lines: [
      'M8 5.25a2.75 2.75 0 1 1 0 5.5a2.75 2.75 0 0 1 0-5.5Z',
      'M8 1.5v1.5', 'M8 13v1.5', 'M1.5 8H3', 'M13 8h1.5', 'M3.4 3.4l1 1', 'M11.6 11.6l1 1', 'M3.4 12.6l1-1', 'M11.6 4.4l1-1',
    ],
  },
  moon: { lines: ['M13 9.8A5.5 5.5 0 0 1 6.2 3a5.5 5.5 0 1 0 6.8 6.8Z'] },
} satisfies Record<string, IconShape>;

export type IconName = keyof typeof ICONS;
