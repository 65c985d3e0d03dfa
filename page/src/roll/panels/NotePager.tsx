import { Button } from '../../ui/Button';
import type { PageInfo } from './paging';

/** Previous and next pages of a note list around "{from}–{to} of {n}". */
export function NotePager({ info, onPage }: { info: PageInfo; onPage: (page: number) => void }) {
  return (
    <nav className="note-pager" aria-label="Note pages">
      <Button variant="ghost" icon="arrow-left" aria-label="Previous notes" disabled={info.page === 0} onClick={() => onPage(info.page - 1)} />
      <span className="note-pager-text">{info.text}</span>
      <Button variant="ghost" icon="arrow-right" aria-label="Next notes" disabled={info.page >= info.pages - 1} onClick={() => onPage(info.page + 1)} />
    </nav>
  );
}
