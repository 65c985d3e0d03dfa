import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/shared.css';
import './styles/desktop.css';

// The application frame arrives with its own issue; until then the page says so plainly
// rather than showing a screen that pretends to work.
function NotInThisBuild() {
  return (
    <main className="build-notice">
      <h1>Pelmora</h1>
      <p>The application frame is not in this build.</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <NotInThisBuild />
  </StrictMode>,
);
