import { useState } from 'react';
import { AppFrame } from './AppFrame';
import { useAppUpdate } from './useAppUpdate';

/**
 * New Project mounts a fresh frame, so every piece of the song's editing state starts over;
 * the update state lives here and survives it.
 */
export function AppRoot() {
  const [generation, setGeneration] = useState(0);
  const update = useAppUpdate();
  return (
    <AppFrame
      key={generation}
      update={update}
      reopenAtStart={generation === 0}
      onNewProject={() => setGeneration((n) => n + 1)}
    />
  );
}
