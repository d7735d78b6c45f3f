// Which console rows are drawn: the rows of a long list that meet the scroll box's
// view, plus some room above and below, from row heights that are measured once drawn
// and estimated until then.

/** How close to the bottom the view must be to keep following new lines. */
export const followDistancePx = 40;

/** Whether a scroll box at this position counts as at its end (and so follows new lines). */
export function isAtEnd(scrollHeight: number, scrollTop: number, clientHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < followDistancePx;
}

/**
 * A row's height before it was drawn: its text broken into rows of `charsPerRow`
 * characters (at least one row, also for an empty line). A tab counts as the eight
 * columns it takes at most.
 */
export function estimateRowHeight(text: string, charsPerRow: number, lineHeight: number): number {
  let columns = text.length;
  for (let i = text.indexOf("\t"); i !== -1; i = text.indexOf("\t", i + 1)) columns += 7;
  return Math.max(1, Math.ceil(columns / Math.max(1, charsPerRow))) * lineHeight;
}

/** The top of every row and, last, the total height: `count + 1` numbers. */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The row that holds height `y` (the first row for y ≤ 0, the last one past the end); -1 without rows. */
export function rowAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return -1;
  let low = 0;
  let high = count - 1;
  // The last row whose top is at or above y.
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= y) low = mid;
    else high = mid - 1;
  }
  return low;
}

export interface RowWindow {
  /** The first row drawn. */
  first: number;
  /** One past the last row drawn (`first` when none is). */
  end: number;
  /** The height of the rows above the drawn ones. */
  before: number;
  /** The height of the rows below the drawn ones. */
  after: number;
}

/**
 * The rows to draw for a view of `viewHeight` starting at `scrollTop`, with `overscan`
 * pixels more above and below. While following, the view is the end of the list,
 * wherever the box's scroll position still is.
 */
export function rowWindow(
  offsets: Float64Array,
  scrollTop: number,
  viewHeight: number,
  overscan: number,
  following: boolean,
): RowWindow {
  const count = offsets.length - 1;
  const total = offsets[count] ?? 0;
  if (count <= 0) return { first: 0, end: 0, before: 0, after: 0 };
  const view = Math.max(0, viewHeight);
  const top = following ? Math.max(0, total - view) : Math.min(Math.max(0, scrollTop), Math.max(0, total - view));
  const first = rowAt(offsets, top - overscan);
  const last = rowAt(offsets, top + view + overscan);
  return { first, end: last + 1, before: offsets[first], after: total - offsets[last + 1] };
}
