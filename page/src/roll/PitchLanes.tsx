// The piano roll's plot: lanes, bar bands, grid, loop and each note wide enough to point at
// in its layers, in one SVG stretched over the plot, and a canvas over it for the narrower
// notes, the pitch curves and narrow notes' selection outlines. Notes are laid out in song
// time at a draw scale that outlives pans and small zooms, under one transform to the shown
// window, so moving the window redraws only the blocks that come into it; only the blocks
// that reach into the window are put in the document.
import { memo, useMemo, useRef, useState } from 'react';
import type { MusicalKey, PitchFrame } from '../domain/audio';
import { isBlackKey } from '../ui/format';
import { NoteBlock } from './NoteBlock';
import { PlotCanvas } from './PlotCanvas';
import type { DisplayedNote } from './noteLayers';
import { pitchPolylines } from './pitchCurves';
import { type NoteBlock as NoteBlockData, BLOCKS_PER_SPAN, REDRAW_ZOOM, blockSeconds, blocksInWindow, drawScale, keepBlocks, noteBlocks, plotTransform } from './plotBlocks';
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

/** The most blocks a window within the kept scale's zoom range overlaps. */
const EXTENT_BLOCKS = Math.ceil(BLOCKS_PER_SPAN * REDRAW_ZOOM) + 1;

/**
 * What the canvas paints: as many blocks from the window's first as any window at the kept
 * scale can overlap. Its width stays the same while the scale does, since a canvas resized
 * takes a fresh backing store, which costs more than painting the extra blocks.
 */
function canvasExtent(time: TimeWindow, seconds: number): TimeWindow {
  return { start: Math.floor(time.start / seconds) * seconds, span: EXTENT_BLOCKS * seconds };
}

const lastBlocks = rememberLast<{ seconds: number; blocks: NoteBlockData[] }>();
const lastBody = rememberLast<Omit<PlotScene, 'outlines'>>();

/**
 * The canvas's scene over the window's blocks at the kept scale: built again only when the
 * blocks the window overlaps, what they hold or the pitch window change, so a pan within a
 * block or a small zoom leaves the painting as it is.
 */
function useCanvasScene(input: SceneInput) {
  const { time, scale, pitch } = input;
  const usable = time.span > 0 && Number.isFinite(time.span);
  const extent = usable ? canvasExtent(time, blockSeconds(scale)) : time;
  const { start, span } = extent;
  const painted = useMemo(() => ({ start, span }), [start, span]);
  const blocks = useMemo(() => (usable ? blocksInWindow(input.blocks, painted) : []), [usable, input.blocks, painted]);
  const { showOriginal, key } = input.options;
  const narrow = useMemo(() => narrowNotes(blocks, scale, input.plotWidth), [blocks, scale, input.plotWidth]);
  // The scene reads the window only through the extent and the pitch window, and the blocks
  // only through their narrow notes: a drag of a note wide enough for the SVG changes its
  // block but nothing painted here.
  const body = lastBody(
    [narrow, start, span, scale.span, scale.top, pitch.high, pitch.low, input.plotWidth, key, showOriginal, input.showCorrected, input.analysisFrames, input.measuredFrames],
    () => sceneBody({ ...input, blocks, extent: painted }, narrow),
  );
  const outlines = sceneOutlines({ ...input, blocks, extent: painted });
  const kept = useRef(outlines);
  if (!sameOutlines(kept.current, outlines)) kept.current = outlines;
  const scene = useMemo(() => ({ ...body, outlines: kept.current }), [body, kept.current]);
  return { scene, extent: painted };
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
  const scene = useCanvasScene({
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
      <PlotCanvas scene={scene.scene} units={height} extent={scene.extent} keptSpan={scale.span} time={time} />
    </>
  );
}

export const PitchLanes = memo(PitchLanesPlot);
