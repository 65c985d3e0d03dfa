// A test page showing every kit component, for the browser suite and its screenshots.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/shared.css';
import '../src/styles/desktop.css';
import {
  Alert,
  Button,
  Chip,
  ConfidenceMeter,
  Disclosure,
  Icon,
  InfoTip,
  InspectorSection,
  LevelMeter,
  MenuItem,
  MenuSeparator,
  Modal,
  PanelHead,
  ProgressBar,
  SelectField,
  Slider,
  Toggle,
  ToolbarMenu,
  formatPercent,
} from '../src/ui';
import { ICONS, type IconName } from '../src/ui/icons';
import './gallery.css';

function Dialogs() {
  const [open, setOpen] = useState<'none' | 'form' | 'empty'>('none');
  const [closeRequests, setCloseRequests] = useState(0);
  return (
    <div className="row">
      <Button id="open-dialog" onClick={() => setOpen('form')}>
        Open dialog
      </Button>
      <Button id="open-empty-dialog" onClick={() => setOpen('empty')}>
        Open empty dialog
      </Button>
      <output id="close-requests">{closeRequests}</output>
      {open === 'form' ? (
        // onClose only counts: the dialog must stay open until the owner removes it.
        <Modal labelledBy="dialog-title" onClose={() => setCloseRequests((n) => n + 1)}>
          <div className="dialog-body">
            <h2 id="dialog-title">Export mix</h2>
            <SelectField id="dialog-format" label="Format" value="wav">
              <option value="wav">WAV 24-bit</option>
              <option value="mp3">MP3 320 kbit/s</option>
            </SelectField>
            <InfoTip label="About export">
              <p>Exports never overwrite an existing file.</p>
            </InfoTip>
            <div className="row">
              <Button id="dialog-first" data-dialog-focus>
                Choose…
              </Button>
              <Button id="dialog-close" variant="primary" onClick={() => setOpen('none')}>
                Close
              </Button>
            </div>
          </div>
        </Modal>
      ) : null}
      {open === 'empty' ? (
        <Modal onClose={() => setOpen('none')}>
          <p className="dialog-body">Nothing to focus here.</p>
        </Modal>
      ) : null}
    </div>
  );
}

function Controls() {
  const [amount, setAmount] = useState(0.5);
  const [formants, setFormants] = useState(true);
  const [scale, setScale] = useState('major');
  return (
    <div className="stack">
      <Slider
        id="amount"
        label="Correction amount"
        value={amount}
        min={0}
        max={1}
        step={0.01}
        format={formatPercent}
        hint="How far each note moves toward its target."
        onChange={setAmount}
      />
      <Slider id="speed" label="Correction speed" value={100} min={0} max={400} format={(v) => `${v} ms`} disabled />
      <Toggle
        id="formants"
        label="Preserve formants"
        checked={formants}
        description="Keeps the timbre of the voice when notes move."
        help="Turn off for a deliberately synthetic sound."
        onChange={setFormants}
      />
      <Toggle id="vibrato" label="Preserve vibrato" checked disabled />
      <SelectField id="scale" label="Scale" value={scale} help="The scale the targets follow." onChange={setScale}>
        <option value="major">Major</option>
        <option value="minor">Minor</option>
        <option value="chromatic">Chromatic</option>
      </SelectField>
    </div>
  );
}

function Menus() {
  return (
    <div className="row menus">
      <ToolbarMenu label="File" icon="file">
        <MenuItem icon="folder" shortcut="Ctrl+O">
          Open…
        </MenuItem>
        <MenuItem icon="save" shortcut="Ctrl+S">
          Save
        </MenuItem>
        <MenuItem shortcut="Shift+Ctrl+S">Save as…</MenuItem>
        <MenuSeparator />
        <MenuItem icon="export" disabled>
          Export…
        </MenuItem>
        <MenuItem icon="settings">Settings</MenuItem>
      </ToolbarMenu>
      <Button id="after-file-menu" variant="ghost" icon="undo" aria-label="Undo" />
      <ToolbarMenu label="View" icon="view" closeOnAction={false}>
        <MenuItem icon="zoom-in">Zoom in</MenuItem>
        <div className="menu-tip">
          <span>Follow playhead</span>
          <InfoTip label="About following">
            <p id="nested-tip-text">The view scrolls with the playhead while playing.</p>
          </InfoTip>
        </div>
      </ToolbarMenu>
      <span className="spacer" />
      <ToolbarMenu label="Theme" icon="monitor" iconOnly align="end">
        <MenuItem icon="sun">Light</MenuItem>
        <MenuItem icon="moon">Dark</MenuItem>
        <MenuItem icon="monitor">Automatic</MenuItem>
      </ToolbarMenu>
      <div className="edge-corner">
        <ToolbarMenu label="Edge" icon="more" iconOnly>
          <MenuItem icon="undo">Undo</MenuItem>
          <MenuItem icon="redo">Redo</MenuItem>
        </ToolbarMenu>
      </div>
    </div>
  );
}

function Status() {
  return (
    <div className="stack">
      <ProgressBar value={0.42} label="Rendering" />
      <ProgressBar value={1.3} label="Finished" />
      <ProgressBar value={null} label="Preparing" />
      <ConfidenceMeter value={0.75} label="Key" />
      <ConfidenceMeter value={0.45} label="Tempo" />
      <ConfidenceMeter value={0.449} />
      <div className="row">
        <Chip>Not applied</Chip>
        <Chip tone="ok">Current</Chip>
        <Chip tone="warn">Out of date</Chip>
        <Chip tone="danger">Render failed</Chip>
        <Chip tone="busy">Rendering</Chip>
      </div>
      <div className="row" id="meters">
        <LevelMeter left={0.95} right={0.5} />
        <LevelMeter left={null} right={null} />
      </div>
    </div>
  );
}

function Gallery() {
  return (
    <main className="gallery">
      <section className="panel">
        <PanelHead title="Buttons" help={<p>Every variant, with and without icons.</p>} />
        <div className="panel-body">
          <div className="row">
            <Button>Default</Button>
            <Button variant="primary" icon="check">
              Apply
            </Button>
            <Button variant="ghost" icon="import">
              Import
            </Button>
            <Button variant="danger" icon="cancel">
              Remove
            </Button>
            <Button size="lg" variant="primary">
              Large
            </Button>
            <Button icon="play" aria-label="Play" />
            <Button icon="loop" aria-label="Loop" aria-pressed="true" />
            <Button icon="loop" aria-label="Loop off" aria-pressed="true" disabled />
            <Button disabled>Disabled</Button>
          </div>
          <Dialogs />
        </div>
      </section>
      <section className="panel">
        <PanelHead title="Menus" />
        <div className="panel-body">
          <Menus />
        </div>
      </section>
      <section className="panel">
        <PanelHead title="Controls" />
        <div className="panel-body">
          <Controls />
        </div>
      </section>
      <section className="panel">
        <PanelHead title="Status" />
        <div className="panel-body">
          <Status />
          <Alert tone="danger" title="Render failed">
            The audio operation could not finish. Please try again. Your source audio is unchanged.
          </Alert>
          <Alert tone="warn" title="Out of date">
            The settings changed since the last render.
          </Alert>
          <Alert tone="info">This is a browser preview.</Alert>
        </div>
      </section>
      <section className="panel inspector">
        <InspectorSection title="Pitch" help={<p>Targets and correction.</p>} action={<Chip tone="ok">On</Chip>}>
          <p className="muted">Section body.</p>
        </InspectorSection>
        <InspectorSection title="Pitch" description="A second section with the same title.">
          <p className="muted">Shares its open state.</p>
        </InspectorSection>
        <InspectorSection title="Timing" defaultOpen={false}>
          <p className="muted">Closed by default.</p>
        </InspectorSection>
        <InspectorSection title="Details" className="inspector-subsection">
          <p className="muted">Subsections are always open.</p>
        </InspectorSection>
        <div className="panel-body">
          <Disclosure summary="Advanced">
            <p className="muted">Disclosed content.</p>
          </Disclosure>
        </div>
      </section>
      <section className="panel">
        <PanelHead title="Icons" />
        <div className="panel-body icons">
          {(Object.keys(ICONS) as IconName[]).map((name) => (
            <span key={name} className="icon-cell" title={name}>
              <Icon name={name} />
              <span className="faint">{name}</span>
            </span>
          ))}
        </div>
      </section>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
