// Pages of a note list: which page holds an index, and the "{from}–{to} of {n}" text.

export interface PageInfo {
  page: number;
  pages: number;
  from: number;
  to: number;
  text: string;
}

export function pageInfo(total: number, size: number, page: number): PageInfo {
  const pages = Math.max(1, Math.ceil(total / size));
  const shown = Math.min(Math.max(0, page), pages - 1);
  const from = total === 0 ? 0 : shown * size + 1;
  const to = Math.min(total, (shown + 1) * size);
  return { page: shown, pages, from, to, text: `${from}\u2013${to} of ${total}` };
}

/** The page holding an index; the first page for none. */
export const pageOf = (index: number, size: number) => (index < 0 ? 0 : Math.floor(index / size));
