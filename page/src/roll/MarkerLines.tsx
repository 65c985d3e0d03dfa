// A thin line over the plot at each shown marker, following a drag's preview.
import type { SongMarker } from '../domain/session';
import { type MarkerPreview, markerHue, visibleMarkers } from './markers';

export interface MarkerLinesProps {
  markers: readonly SongMarker[];
  preview: MarkerPreview | null;
  start: number;
  span: number;
}

export function MarkerLines({ markers, preview, start, span }: MarkerLinesProps) {
  return (
    <>
      {visibleMarkers(markers, preview, start, span).map((marker) => (
        <div
          key={marker.id}
          className="piano-marker-line"
          aria-hidden="true"
          style={{ left: `${((marker.shownSeconds - start) / span) * 100}%`, ['--marker-hue' as string]: markerHue(marker.label) }}
        />
      ))}
    </>
  );
}
