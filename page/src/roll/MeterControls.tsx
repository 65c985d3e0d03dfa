// The meter button and its popup: the song's time signature, one bar's own length and where
// bar one starts. The popup edits pending values and changes the view only on its buttons.
import { useState } from 'react';
import { Button, FloatingLayer } from '../ui';
import { useLayerToggle } from '../ui/useLayerToggle';
import {
  MAX_BAR_OFFSET_BEATS,
  MAX_SHORT_BARS,
  METER_DENOMINATORS,
  METER_NUMERATORS,
  type Meter,
  type MeterWithShortBars,
  type ShortBar,
  barAtSeconds,
  canSetShortBar,
  pulseText,
  shortBarResetHint,
  shortBarsThatFit,
  withShortBar,
} from './meter';

export interface MeterControlsProps {
  meter: Meter;
  shortBars: readonly ShortBar[];
  bpm: number;
  barOneSeconds: number;
  position: number;
  currentPosition?: () => number;
  barOffsetBeats: number;
  onBarOffset: (beats: number) => void;
  onChange: (value: MeterWithShortBars) => void;
}

interface Pending {
  song: Meter;
  bar: Meter;
  selected: number;
}

function MeterSelects({ label, value, onChange }: { label: string; value: Meter; onChange: (meter: Meter) => void }) {
  return (
    <div className="meter-selects">
      <select
        className="select"
        aria-label={`${label} numerator`}
        value={value.numerator}
        onChange={(event) => onChange({ ...value, numerator: Number(event.currentTarget.value) })}
      >
        {METER_NUMERATORS.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
      </select>
      <span aria-hidden="true">/</span>
      <select
        className="select"
        aria-label={`${label} denominator`}
        value={value.denominator}
        onChange={(event) => onChange({ ...value, denominator: Number(event.currentTarget.value) })}
      >
        {METER_DENOMINATORS.map((d) => (
          <option key={d} value={d}>
            {d}
          </option>
        ))}
      </select>
    </div>
  );
}

export function MeterControls(props: MeterControlsProps) {
  const { meter, bpm, barOffsetBeats } = props;
  const shortBars = props.shortBars as ShortBar[];
  const { open, setOpen, close, anchor, id, trigger } = useLayerToggle();
  const [pending, setPending] = useState<Pending | null>(null);
  const text = `${meter.numerator}/${meter.denominator}`;

  const toggle = () => {
    if (open) {
      close();
      return;
    }
    const position = props.currentPosition?.() ?? props.position;
    const selected = barAtSeconds(position, bpm, props.barOneSeconds, { meter, shortBars }).bar;
    const entry = shortBars.find((short) => short.bar === selected);
    setPending({ song: meter, bar: entry ? { numerator: entry.numerator, denominator: entry.denominator } : meter, selected });
    setOpen(true);
  };

  const apply = (song: Meter) => {
    const kept = shortBarsThatFit(shortBars, song);
    props.onChange({ meter: song, shortBars: kept });
    setPending((was) => was && { ...was, bar: kept.find((entry) => entry.bar === was.selected) ?? song });
  };

  const popup = (state: Pending) => {
    const dropped = shortBars.length - shortBarsThatFit(shortBars, state.song).length;
    const changed = state.song.numerator !== meter.numerator || state.song.denominator !== meter.denominator;
    const short = shortBars.some((entry) => entry.bar === state.selected);
    const full = shortBars.length >= MAX_SHORT_BARS && !short;
    return (
      <FloatingLayer
        id={id}
        anchorRef={anchor}
        role="group"
        aria-label="Meter and bar length"
        focus="first"
        dismissOnBlur
        className="toolbar-menu-content meter-popup studio-focus"
        onDismiss={close}
      >
        <h3>Song meter</h3>
        <MeterSelects label="Song meter" value={state.song} onChange={(song) => setPending({ ...state, song })} />
        <p className="hint">{pulseText(state.song)}</p>
        {dropped > 0 ? <p role="status">{shortBarResetHint(dropped)}</p> : null}
        <Button variant="primary" disabled={!changed} onClick={() => apply(state.song)}>
          Apply meter
        </Button>
        {state.selected < 1 ? (
          <>
            <h3>Pickup before bar 1</h3>
            <p className="hint">Move bar 1 below to adjust the pickup.</p>
          </>
        ) : (
          <>
            <h3>Bar {state.selected} length</h3>
            <MeterSelects label="This bar" value={state.bar} onChange={(bar) => setPending({ ...state, bar })} />
            <div className="meter-actions">
              <Button
                disabled={!canSetShortBar(state.selected, state.bar, { meter, shortBars })}
                onClick={() => props.onChange({ meter, shortBars: withShortBar(shortBars, state.selected, state.bar) })}
              >
                Set short bar
              </Button>
              <Button
                disabled={!short}
                onClick={() => {
                  props.onChange({ meter, shortBars: withShortBar(shortBars, state.selected, null) });
                  setPending({ ...state, bar: meter });
                }}
              >
                Full bar
              </Button>
            </div>
            <p className="hint">Only this bar changes. Following barlines move to match.</p>
            {full ? <p className="hint">Short-bar limit reached. Restore another bar before adding one.</p> : null}
          </>
        )}
        <div className="meter-bar-one">
          <span>Bar 1: {props.barOneSeconds.toFixed(2)}s</span>
          <Button
            icon="arrow-left"
            aria-label="Start bar one a beat earlier"
            title="Start bar one a quarter note earlier"
            disabled={barOffsetBeats <= -MAX_BAR_OFFSET_BEATS}
            onClick={() => props.onBarOffset(barOffsetBeats - 1)}
          />
          <Button
            icon="arrow-right"
            aria-label="Start bar one a beat later"
            title="Start bar one a quarter note later"
            disabled={barOffsetBeats >= MAX_BAR_OFFSET_BEATS}
            onClick={() => props.onBarOffset(barOffsetBeats + 1)}
          />
        </div>
        <p className="hint">♩ = {bpm} BPM. Ruler and click only; audio and tuning stay in place.</p>
        {shortBars.length > 0 ? (
          <p className="hint">{`${shortBars.length} shortened ${shortBars.length === 1 ? 'bar' : 'bars'}`}</p>
        ) : null}
      </FloatingLayer>
    );
  };

  return (
    <div className="toolbar-menu meter-controls">
      <Button
        ref={anchor}
        variant="ghost"
        icon="beats"
        aria-label={`Meter ${text}`}
        title={`Meter ${text} · bar length and pickup`}
        {...trigger}
        onClick={toggle}
      >
        {text}
      </Button>
      {open && pending ? popup(pending) : null}
    </div>
  );
}
