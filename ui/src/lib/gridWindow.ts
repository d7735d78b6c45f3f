// Which rows of a long card grid are worth drawing: the ones inside the scrolling
// area's view plus a few above and below, so scrolling and moving the focus with Tab
// find the next cards already drawn.

/** Rows drawn beyond the view on each side. */
export const overscanRows = 2;

export interface GridWindow {
  /** First drawn row. */
  first: number;
  /** Row after the last drawn one. */
  end: number;
}

/**
 * The rows to draw for a grid of `rows` rows, each `stride` px apart (row height plus the
 * gap), when the view shows the grid from `viewTop` to `viewBottom` (px from the grid's
 * top edge; negative while the grid starts below the view's top). Before anything was
 * measured (`stride` not positive) only the first `fallbackRows` rows are drawn.
 */
export function gridWindow(
  rows: number,
  stride: number,
  viewTop: number,
  viewBottom: number,
  fallbackRows: number,
): GridWindow {
  if (rows <= 0) return { first: 0, end: 0 };
  if (!(stride > 0) || !Number.isFinite(viewTop) || !Number.isFinite(viewBottom))
    return { first: 0, end: Math.min(rows, Math.max(1, fallbackRows)) };
  const first = Math.floor(Math.max(0, viewTop) / stride) - overscanRows;
  const end = Math.ceil(Math.max(0, viewBottom) / stride) + overscanRows;
  const clampedEnd = Math.min(rows, Math.max(end, 1));
  return { first: Math.min(Math.max(0, first), clampedEnd - 1), end: clampedEnd };
}
