// The preview's waveform: one row per channel with its zero line, peaks and label, and the
// playhead over all rows. A press seeks to where it lands.
import type { PointerEvent } from 'react';
import { ROW_HEIGHT, VIEW_WIDTH, channelLabel, peaksPath, rowCentre, seekTime, type PreviewWaveform } from './previewWaveform';

export interface PreviewWaveformImageProps {
  fileName: string;
  waveform: PreviewWaveform;
  position: number;
  onSeek: (seconds: number) => void;
}

export function PreviewWaveformImage({ fileName, waveform, position, onSeek }: PreviewWaveformImageProps) {
  const { channels, scale, duration } = waveform;
  const height = ROW_HEIGHT * channels.length;
  const x = duration > 0 ? (position / duration) * VIEW_WIDTH : 0;
  const seek = (event: PointerEvent<SVGSVGElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    onSeek(seekTime(event.clientX, box.left, box.width, duration));
  };
  return (
    <svg
      className="waveform"
      role="img"
      aria-label={`${fileName} waveform, ${channels.length === 1 ? 'mono' : 'left and right channels'}`}
      viewBox={`0 0 ${VIEW_WIDTH} ${height}`}
      preserveAspectRatio="none"
      onPointerDown={seek}
    >
      {channels.map((peaks, row) => (
        <g key={row}>
          <line className="waveform-zero" x1={0} x2={VIEW_WIDTH} y1={rowCentre(row)} y2={rowCentre(row)} />
          <path className="waveform-peaks" d={peaksPath(peaks, row, scale)} />
          <text className="waveform-label" x={10} y={ROW_HEIGHT * row + 18}>
            {channelLabel(channels.length, row)}
          </text>
        </g>
      ))}
      <line className="waveform-playhead" x1={x} x2={x} y1={0} y2={height} />
    </svg>
  );
}
