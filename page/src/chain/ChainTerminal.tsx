// The input or output box of a chain: what enters it and where it goes.
import type { Box } from './chainLayout';
import { ChainGlyph } from './ChainGlyph';

export interface TerminalText {
  title: string;
  detail: string;
}

export function ChainTerminal({ kind, box, text }: { kind: 'input' | 'output'; box: Box; text: TerminalText }) {
  return (
    <div
      className="chain-terminal"
      data-kind={kind}
      style={{ left: box.x, top: box.y, width: box.w, height: box.h }}
    >
      <span className="chain-terminal-kicker">
        <ChainGlyph name={kind === 'input' ? 'source' : 'output'} size={14} />
        {kind === 'input' ? 'Input' : 'Output'}
      </span>
      <strong className="chain-terminal-title" title={text.title}>
        {text.title}
      </strong>
      <span className="chain-terminal-detail" title={text.detail}>
        {text.detail}
      </span>
      <span className="chain-port" data-side={kind === 'input' ? 'right' : 'left'} />
    </div>
  );
}
