import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/roll/roll.css';
import '../src/roll/panels/panels.css';
import './phone.css';
import { PhoneApp } from './PhoneApp';

document.documentElement.dataset.theme = 'dark';
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PhoneApp />
  </StrictMode>,
);

// The page works without it; the worker only lets the page start again without a network.
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register(new URL('./sw-phone.js', document.baseURI)).catch(() => undefined);
}
