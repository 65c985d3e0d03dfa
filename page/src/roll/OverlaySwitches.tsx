// The switches that show or hide the sung and the corrected pitch over the plot.
import { Button } from '../ui';
import type { RenderPitch } from './noteLayers';
import { correctedSwitchTitle } from './plotTexts';

export interface OverlaySwitchesProps {
  showOriginal: boolean;
  showCorrected: boolean;
  renderPitch: RenderPitch | null;
  guideCount: number;
  onShowOriginal: (on: boolean) => void;
  onShowCorrected: (on: boolean) => void;
}

export function OverlaySwitches(props: OverlaySwitchesProps) {
  return (
    <div className="overlay-switches" role="group" aria-label="Pitch overlays">
      <Button variant="ghost" aria-pressed={props.showOriginal} onClick={() => props.onShowOriginal(!props.showOriginal)}>
        Original
      </Button>
      <Button
        variant="ghost"
        aria-pressed={props.showCorrected}
        disabled={!props.renderPitch}
        title={correctedSwitchTitle(props.renderPitch, props.guideCount)}
        onClick={() => props.onShowCorrected(!props.showCorrected)}
      >
        Corrected
      </Button>
    </div>
  );
}
