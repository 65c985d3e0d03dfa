import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import './phone.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="build-notice">
      <h1>Pelmora · Phone</h1>
      <p>The phone edition is not in this build.</p>
    </main>
  </StrictMode>,
);
