// The piano roll's plot: lanes, bar bands, grid, loop and each note wide enough to point at
// in its layers, in one SVG stretched over the plot, and a canvas over it for the narrower
// notes, the pitch curves and narrow notes' selection outlines. Notes are laid out in song
// time at a draw scale that outlives pans and small zooms, under one transform to the shown
// window, so moving the window redraws only the blocks that come into it; only the blocks
// that reach into the window are put in the document.
import { memo, useState } from 'react';
import type { MusicalKey, PitchFrame } from '../domain/audio';
import { isBlackKey } from '../ui/format';
import { NoteBlock } from './NoteBlock';
import { type CanvasTile, PlotCanvas } from './PlotCanvas';
import type { DisplayedNote } from './noteLayers';
import { pitchPolylines } from './pitchCurves';
import { type NoteBlock as NoteBlockData, BLOCKS_PER_SPAN, REDRAW_ZOOM, blockSeconds, blocksInWindow, drawScale, keepBlocks, noteBlocks, noteSpan, plotTransform } from './plotBlocks';
import { barBandsPath, gridPaths, laneLinesPath } from './plotBackdrop';
import { type PlotScene, type SceneInput, narrowNotes, sameOutlines, sceneBody, sceneOutlines } from './plotScene';
import { LANE_UNITS, PLOT_UNITS } from './plotUnits';
import { rememberLast } from './rememberLast';
import { degreeColour, inScale, scaleDegree } from './scaleColours';
import {
  type BarBand,
  DEFAULT_PLOT_WIDTH,
  type PitchWindow,
  type RulerTick,
  type TimeWindow,
  laneCount,
  pitchRows,
} from './viewGeometry';

export interface PitchLanesProps {
  time: TimeWindow;
  pitch: PitchWindow;
  notes: readonly DisplayedNote[];
  analysisFrames: readonly PitchFrame[];
  /** The render's frames with the edited stretches blanked; empty without render pitch. */
  measuredFrames: readonly PitchFrame[];
  guides: readonly (readonly PitchFrame[])[];
  hasRenderPitch: boolean;
  musicalKey: MusicalKey | null;
  showOriginal: boolean;
  showCorrected: boolean;
  selected: ReadonlySet<string>;
  editable: boolean;
  loop: { startSeconds: number; endSeconds: number } | null;
  ticks: readonly RulerTick[];
  bands: readonly BarBand[];
  /** The plot's width in CSS pixels: curves keep one point a pixel column. */
  plotWidth?: number;
}

const GUIDE_TITLE = 'Edited pitch preview · Measured pitch follows the applied correction';

/** The scale kept from the last render while the window stays near it. */
function useDrawScale(time: TimeWindow, pitch: PitchWindow) {
  const [kept, keep] = useState(() => drawScale(null, time, pitch));
  const scale = drawScale(kept, time, pitch);
  if (scale !== kept) keep(scale);
  return scale;
}

/**
 * The canvas's tiles: as many blocks from the window's first as any window at the kept scale
 * can overlap, so the tiles' sizes stay the same while the scale does (a canvas resized takes
 * a fresh backing store, which costs more than painting a block no one sees yet).
 */
const EXTENT_BLOCKS = Math.ceil(BLOCKS_PER_SPAN * REDRAW_ZOOM) + 1;

const lastBlocks = rememberLast<{ seconds: number; blocks: NoteBlockData[] }>();

/** What a tile last built: its scene's notes and curves, and its scene. */
interface TileKeeper {
  body: ReturnType<typeof rememberLast<Omit<PlotScene, 'outlines'>>>;
  scene: PlotScene | null;
}

// Kept beyond the plot's life, as its canvases are: a plot mounted again over the same
// window finds each tile's scene as it was, and its canvas showing it.
const tileKeepers = new Map<number, TileKeeper>();

/**
 * The canvas's tiles at the kept scale, each a block's scene: built again only when the blocks
 * reaching into that block, what they hold or the pitch window change, so a pan builds only
 * the tile it brings in and a small zoom none.
 */
function canvasTiles(input: SceneInput): CanvasTile[] {
  const { time, scale, pitch } = input;
  if (!(time.span > 0 && Number.isFinite(time.span))) return [];
  const seconds = blockSeconds(scale);
  const first = Math.floor(time.start / seconds);
  const { showOriginal, key } = input.options;
  // The song's blocks and their narrow notes are sought once for the tiles' whole stretch, then
  // each tile's among those.
  const near = blocksInWindow(input.blocks, { start: first * seconds, span: EXTENT_BLOCKS * seconds });
  const nearNarrow = narrowNotes(near, scale, input.plotWidth);
  const tiles: CanvasTile[] = [];
  for (let index = first; index < first + EXTENT_BLOCKS; index += 1) {
    // A tile's units are the kept scale's, 1000 across the kept span from the tile's start, so
    // its shapes are those of the SVG; it paints only its own block of them.
    const painted = { start: index * seconds, span: seconds };
    const extent = { start: painted.start, span: scale.span };
    const until = painted.start + seconds;
    const blocks = blocksInWindow(near, painted);
    // Only the narrow notes reaching into the tile are painted here.
    const narrow = nearNarrow.filter((shown) => {
      const { from, to } = noteSpan(shown);
      return to > painted.start && from < until;
    });
    let keeper = tileKeepers.get(index);
    if (!keeper) {
      keeper = { body: rememberLast(), scene: null };
      tileKeepers.set(index, keeper);
    }
    // A tile reads the window only through its block and the pitch window, and the blocks
    // only through their narrow notes: a drag of a note wide enough for the SVG changes its
    // block but nothing painted here.
    const body = keeper.body(
      [narrow, painted.start, seconds, scale.span, scale.top, pitch.high, pitch.low, input.plotWidth, key, showOriginal, input.showCorrected, input.analysisFrames, input.measuredFrames],
      () => sceneBody({ ...input, blocks, extent, until }, narrow),
    );
    const outlines = sceneOutlines({ ...input, blocks, extent });
    let scene = keeper.scene;
    if (!scene || scene.notes !== body.notes || scene.curves !== body.curves || !sameOutlines(scene.outlines, outlines)) {
      scene = { ...body, outlines };
      keeper.scene = scene;
    }
    tiles.push({ index, scene });
  }
  for (const index of tileKeepers.keys()) if (index < first || index >= first + EXTENT_BLOCKS) tileKeepers.delete(index);
  return tiles;
}

function PitchLanesPlot(props: PitchLanesProps) {
  const { time, pitch, musicalKey: key } = props;
  const lanes = laneCount(pitch);
  const height = lanes * LANE_UNITS;
  const end = time.start + time.span;
  const x = (t: number) => ((t - time.start) / time.span) * PLOT_UNITS;
  const y = (midi: number) => (pitch.high + 0.5 - midi) * LANE_UNITS;
  const scale = useDrawScale(time, pitch);
  const seconds = blockSeconds(scale);
  // A drag changes a few notes: the blocks without them stay the same objects and are not drawn again.
  const { blocks } = lastBlocks([props.notes, seconds], (last) => {
    const made = noteBlocks(props.notes, seconds);
    return { seconds, blocks: last?.seconds === seconds ? keepBlocks(last.blocks, made) : made };
  });
  const drawable = time.span > 0 && Number.isFinite(time.span);
  const shownBlocks = drawable ? blocksInWindow(blocks, time) : [];
  const plotWidth = props.plotWidth ?? DEFAULT_PLOT_WIDTH;
  const tiles = canvasTiles({
    blocks,
    scale,
    time,
    pitch,
    plotWidth,
    options: { key, showOriginal: props.showOriginal },
    showCorrected: props.showCorrected,
    analysisFrames: props.analysisFrames,
    measuredFrames: props.measuredFrames,
    selected: props.selected,
  });
  const showGuides = props.showCorrected || (!props.hasRenderPitch && props.showOriginal);
  const loop = props.loop;

  return (
    <>
      <svg
        className="pitch-lanes"
        viewBox={`0 0 ${PLOT_UNITS} ${height}`}
        preserveAspectRatio="none"
        data-time-start={time.start}
        data-time-span={time.span}
        data-pitch-low={pitch.low}
        data-pitch-high={pitch.high}
      >
        {pitchRows(pitch).map((midi) => {
          const degree = scaleDegree(midi, key);
          const fill =
            degree !== null
              ? degreeColour(degree, 0.1)
              : inScale(midi, key)
                ? 'var(--plot-black)'
                : isBlackKey(midi)
                  ? 'var(--lane-black-bg)'
                  : 'none';
          return (
            <rect
              key={midi}
              className="pitch-lane"
              data-midi={midi}
              data-degree={degree ?? undefined}
              x={0}
              y={y(midi) - LANE_UNITS / 2}
              width={PLOT_UNITS}
              height={LANE_UNITS}
              fill={fill}
            />
          );
        })}
        <path className="lane-lines" d={laneLinesPath(pitch)} stroke="var(--lane-line)" vectorEffect="non-scaling-stroke" />
        {props.bands.length > 0 ? <path className="bar-bands" d={barBandsPath(props.bands, time, pitch)} fill="var(--text)" fillOpacity={0.03} /> : null}
        {gridPaths(props.ticks, time, pitch).map(({ id, d, major, subdivision }) => (
          <path
            key={id}
            className="grid-line"
            d={d}
            stroke="var(--plot-line)"
            strokeWidth={major ? 2 : 1}
            strokeDasharray={subdivision ? '2 4' : undefined}
            vectorEffect="non-scaling-stroke"
          />
        ))}
        {loop && drawable && loop.endSeconds > time.start && loop.startSeconds < end && (
          <rect
            className="loop-region"
            x={x(Math.max(loop.startSeconds, time.start))}
            y={0}
            width={x(Math.min(loop.endSeconds, end)) - x(Math.max(loop.startSeconds, time.start))}
            height={height}
            fill="var(--accent)"
            fillOpacity={0.13}
          />
        )}
        {drawable && (
          <g className="plot-notes" transform={plotTransform(scale, time, pitch)}>
            {shownBlocks.map((block) => (
              <NoteBlock
                key={block.index}
                block={block}
                scale={scale}
                plotWidth={plotWidth}
                musicalKey={key}
                showOriginal={props.showOriginal}
                selected={props.selected}
                editable={props.editable}
              />
            ))}
            {showGuides &&
              props.guides.map((guide, g) => {
                const runs = pitchPolylines(guide, 0, scale.span, scale.top, props.plotWidth, Infinity);
                return runs.length > 0 ? (
                  <path
                    key={g}
                    className="pitch-curve guide"
                    d={runs.map((run) => `M${run}`).join('')}
                    fill="none"
                    stroke="var(--corrected)"
                    strokeWidth={2}
                    vectorEffect="non-scaling-stroke"
                  >
                    <title>{GUIDE_TITLE}</title>
                  </path>
                ) : null;
              })}
          </g>
        )}
      </svg>
      <PlotCanvas tiles={tiles} units={height} tileSeconds={seconds} keptSpan={scale.span} time={time} />
    </>
  );
}

export const PitchLanes = memo(PitchLanesPlot);
