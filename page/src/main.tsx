import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/shared.css';
import './styles/desktop.css';
import './tracks/tracks.css';
import './app/frame.css';
import './importing/importing.css';
import './transport/transport.css';
import './roll/roll.css';
import './roll/panels/panels.css';
import './vocal/vocal.css';
import './chords/chords.css';
import './chain/chain.css';
import './harmony/harmony.css';
import './harmony/rvc.css';
import { AppRoot } from './app/AppRoot';
import { applyTheme, readTheme } from './app/theme';

applyTheme(readTheme());
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
