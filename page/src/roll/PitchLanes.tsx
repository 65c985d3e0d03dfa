// The piano roll's plot: lanes, bar bands, grid, loop, each note in its layers and the pitch
// curves, in one SVG stretched over the plot. Only what lies inside the window is put in the
// document, and the component redraws only when one of its inputs changes.
import { memo } from 'react';
import type { MusicalKey, PitchFrame } from '../domain/audio';
import { formatCents, formatClock, isBlackKey, noteName } from '../ui/format';
import type { DisplayedNote } from './noteLayers';
import { pitchPolylines } from './pitchCurves';
import { LANE_UNITS, PLOT_UNITS } from './plotUnits';
import { degreeColour, inScale, scaleDegree } from './scaleColours';
import { type BarBand, type PitchWindow, type RulerTick, type TimeWindow, laneCount, pitchRows } from './viewGeometry';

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

const LOW_CONFIDENCE = 0.6;
const GREY = 'var(--text-3)';
const GUIDE_TITLE = 'Edited pitch preview · Measured pitch follows the applied correction';

function PitchLanesPlot(props: PitchLanesProps) {
  const { time, pitch, musicalKey: key } = props;
  const lanes = laneCount(pitch);
  const height = lanes * LANE_UNITS;
  const end = time.start + time.span;
  const x = (t: number) => ((t - time.start) / time.span) * PLOT_UNITS;
  const y = (midi: number) => (pitch.high + 0.5 - midi) * LANE_UNITS;
  const inWindow = (startSeconds: number, endSeconds: number) => endSeconds > time.start && startSeconds < end;
  const fillFor = (midi: number, plain: string, alpha: number) => {
    const degree = scaleDegree(midi, key);
    if (degree !== null) return degreeColour(degree, alpha);
    return inScale(midi, key) === false ? GREY : plain;
  };
  const bar = (startSeconds: number, endSeconds: number, midi: number, barHeight: number) => {
    const left = x(Math.max(startSeconds, time.start));
    return { x: left, width: Math.max(0, x(Math.min(endSeconds, end)) - left), y: y(midi) - barHeight / 2, height: barHeight };
  };
  const curves = (frames: readonly PitchFrame[]) =>
    pitchPolylines(frames, time.start, time.span, pitch.high, props.plotWidth);
  const showGuides = props.showCorrected || (!props.hasRenderPitch && props.showOriginal);

  return (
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
          <g key={midi} className="pitch-lane" data-midi={midi} data-degree={degree ?? undefined}>
            <rect x={0} y={y(midi) - 9} width={PLOT_UNITS} height={LANE_UNITS} fill={fill} />
            <line x1={0} x2={PLOT_UNITS} y1={y(midi) + 9} y2={y(midi) + 9} stroke="var(--lane-line)" vectorEffect="non-scaling-stroke" />
          </g>
        );
      })}
      {props.bands.map((band) => (
        <rect key={band.startSeconds} className="bar-band" x={x(band.startSeconds)} y={0} width={x(band.endSeconds) - x(band.startSeconds)} height={height} fill="var(--text)" fillOpacity={0.03} />
      ))}
      {props.ticks.map((tick) => (
        <line
          key={tick.seconds}
          className="grid-line"
          x1={x(tick.seconds)}
          x2={x(tick.seconds)}
          y1={0}
          y2={height}
          stroke="var(--plot-line)"
          strokeWidth={tick.major ? 2 : 1}
          strokeDasharray={tick.subdivision ? '2 4' : undefined}
          vectorEffect="non-scaling-stroke"
        />
      ))}
      {props.loop && inWindow(props.loop.startSeconds, props.loop.endSeconds) && (
        <rect className="loop-region" {...bar(props.loop.startSeconds, props.loop.endSeconds, 0, 0)} y={0} height={height} fill="var(--accent)" fillOpacity={0.13} />
      )}
      {props.notes.map((shown) => {
        const { original, corrected, target } = shown;
        const visible = [original, corrected, target].some((layer) => layer && inWindow(layer.startSeconds, layer.endSeconds));
        if (!visible) return null;
        const dashed = original.confidence < LOW_CONFIDENCE ? '3 2' : undefined;
        const after = corrected
          ? ` · measured after: ${noteName(corrected.measuredMidi)} (${formatCents(Math.round(100 * (corrected.measuredMidi - original.measuredMidi)))})`
          : ' · corrected centre unavailable';
        return (
          <g
            key={original.id}
            className="piano-note"
            data-note-id={original.id}
            data-selected={props.selected.has(original.id) || undefined}
            data-editable={props.editable || undefined}
          >
            <title>{`${noteName(original.measuredMidi)} ${formatClock(original.startSeconds)}–${formatClock(original.endSeconds)}${after}`}</title>
            {props.showOriginal && inWindow(original.startSeconds, original.endSeconds) && (
              <rect
                className="note-before"
                {...bar(original.startSeconds, original.endSeconds, original.measuredMidi, 8)}
                rx={2}
                fill="none"
                stroke="var(--accent)"
                strokeDasharray={dashed ?? '4 3'}
                pointerEvents={props.editable ? 'all' : undefined}
                vectorEffect="non-scaling-stroke"
              />
            )}
            {corrected && (
              <>
                {props.showOriginal && Math.abs(corrected.measuredMidi - original.measuredMidi) > 0.02 && (
                  <line className="note-drift" x1={x(original.startSeconds)} y1={y(original.measuredMidi)} x2={x(corrected.startSeconds)} y2={y(corrected.measuredMidi)} stroke="var(--text-3)" strokeOpacity={0.5} vectorEffect="non-scaling-stroke" />
                )}
                <rect
                  className="note-after"
                  {...bar(corrected.startSeconds, corrected.endSeconds, corrected.measuredMidi, 8)}
                  rx={2}
                  fill={key ? fillFor(corrected.measuredMidi, 'var(--plot-black)', 0.38) : 'var(--accent)'}
                  stroke={inScale(corrected.measuredMidi, key) === false ? 'var(--hatch)' : undefined}
                  strokeDasharray={dashed}
                  vectorEffect="non-scaling-stroke"
                />
              </>
            )}
            {target && (
              <rect
                className="note-target"
                {...bar(target.startSeconds, target.endSeconds, target.measuredMidi, 14)}
                rx={2}
                fill={fillFor(target.measuredMidi, 'var(--corrected)', 1)}
              >
                <title>
                  {`Your target: ${noteName(target.measuredMidi)}` +
                    (shown.offset ? ` · ${Math.round(shown.offset * 1000)} ms from original` : '')}
                </title>
              </rect>
            )}
          </g>
        );
      })}
      {props.showOriginal &&
        curves(props.analysisFrames).map((points, i) => (
          <polyline key={`o${i}`} className="pitch-curve original" points={points} fill="none" stroke="var(--accent)" strokeWidth={2} strokeDasharray="5 3" vectorEffect="non-scaling-stroke" />
        ))}
      {props.showCorrected &&
        curves(props.measuredFrames).map((points, i) => (
          <polyline key={`c${i}`} className="pitch-curve corrected" points={points} fill="none" stroke="var(--corrected)" strokeWidth={2} vectorEffect="non-scaling-stroke" />
        ))}
      {showGuides &&
        props.guides.map((guide, g) =>
          curves(guide).map((points, i) => (
            <polyline key={`g${g}-${i}`} className="pitch-curve guide" points={points} fill="none" stroke="var(--corrected)" strokeWidth={2} vectorEffect="non-scaling-stroke">
              <title>{GUIDE_TITLE}</title>
            </polyline>
          )),
        )}
    </svg>
  );
}

export const PitchLanes = memo(PitchLanesPlot);
