import { useState } from 'react';
import { AppFrame } from './AppFrame';

/** New Project mounts a fresh frame, so every piece of the song's editing state starts over. */
export function AppRoot() {
  const [generation, setGeneration] = useState(0);
  return <AppFrame key={generation} reopenAtStart={generation === 0} onNewProject={() => setGeneration((n) => n + 1)} />;
}
