import { Alert, Button } from '../ui';
import { RvcInfoButton } from './RvcInfoButton';
import { connectionState, type RvcSetup } from './rvcInfoText';

export interface RvcConnectionPanelProps {
  setup: RvcSetup;
  /** The desktop shell is there and no import runs. */
  available: boolean;
}

export function RvcConnectionPanel({ setup, available }: RvcConnectionPanelProps) {
  return (
    <RvcInfoButton label="RVC model connection" state={connectionState(setup)}>
      <strong>Local RVC voice</strong>
      <p>
        {setup.loading ? 'Checking the saved model connection…' : setup.model ? `Connected: ${setup.model.modelName}` : 'No local model connected.'}
      </p>
      {setup.error ? <Alert tone="warn">{setup.error}</Alert> : null}
      <p>
        Connect the existing local RVC folder containing your trained voice and its runtime. Then choose the voice in a harmony’s RVC menu.
      </p>
      <Button icon="folder" disabled={setup.loading || !available} onClick={() => setup.connect()}>
        {setup.model ? 'Reconnect RVC folder…' : 'Connect RVC folder…'}
      </Button>
    </RvcInfoButton>
  );
}
