import { describe, expect, it } from "vitest";
import { estimateRowHeight, isAtEnd, rowAt, rowOffsets, rowWindow } from "../../src/lib/consoleWindow";

// 5000 rows of 20 px, like a console full of one-row lines.
const even = rowOffsets(5000, () => 20);
// Rows of mixed heights: 10, 30, 10, 30, … (tops 0, 10, 40, 50, 80, …).
const mixed = rowOffsets(6, (i) => (i % 2 === 0 ? 10 : 30));

describe("row offsets", () => {
  it("gives every row's top and, last, the total height", () => {
    expect(Array.from(mixed)).toEqual([0, 10, 40, 50, 80, 90, 120]);
    expect(Array.from(rowOffsets(0, () => 20))).toEqual([0]);
  });
});

describe("row at a height", () => {
  it.each([
    ["above the first row", -50, 0],
    ["the first row's top", 0, 0],
    ["inside a tall row", 39.9, 1],
    ["a row's exact top", 40, 2],
    ["the last row", 119, 5],
    ["past the end", 500, 5],
  ])("%s", (_, y, row) => {
    expect(rowAt(mixed, y)).toBe(row);
  });

  it("finds no row in an empty list", () => {
    expect(rowAt(rowOffsets(0, () => 1), 0)).toBe(-1);
  });
});

describe("row window", () => {
  it("draws the rows in view plus the overscan, the rest stands as height before and after", () => {
    // View 400 px at 10,000 px: rows 500..519 in sight, 5 rows (100 px) more each way.
    const drawn = rowWindow(even, 10_000, 400, 100, false);
    expect(drawn).toEqual({ first: 495, end: 526, before: 9900, after: (5000 - 526) * 20 });
    expect(drawn.before + (drawn.end - drawn.first) * 20 + drawn.after).toBe(100_000);
  });

  it("stays bounded wherever the view is, and the first row is drawn at the top", () => {
    for (const top of [0, 1234.5, 50_000, 99_600, 1e9]) {
      const drawn = rowWindow(even, top, 400, 400, false);
      expect(drawn.end - drawn.first).toBeLessThanOrEqual(62);
    }
    expect(rowWindow(even, 0, 400, 100, false)).toMatchObject({ first: 0, before: 0 });
    expect(rowWindow(even, -30, 400, 100, false)).toMatchObject({ first: 0, before: 0 });
  });

  it("while following draws the end, wherever the box still stands", () => {
    // The box was at the top when 5000 lines came in at once.
    const drawn = rowWindow(even, 0, 400, 100, true);
    expect(drawn).toMatchObject({ first: 4975, end: 5000, after: 0 });
    // A scroll position past the end (rows went away) shows the end too.
    expect(rowWindow(even, 1e9, 400, 100, false)).toMatchObject({ end: 5000, after: 0 });
  });

  it("draws every row of a list shorter than the view", () => {
    expect(rowWindow(mixed, 0, 400, 100, true)).toEqual({ first: 0, end: 6, before: 0, after: 0 });
    expect(rowWindow(mixed, 0, 400, 100, false)).toEqual({ first: 0, end: 6, before: 0, after: 0 });
  });

  it("draws nothing without rows or view height, without failing", () => {
    expect(rowWindow(rowOffsets(0, () => 20), 100, 400, 100, true)).toEqual({ first: 0, end: 0, before: 0, after: 0 });
    const unsized = rowWindow(even, 0, 0, 0, false);
    expect(unsized.end - unsized.first).toBe(1);
  });
});

describe("following the end", () => {
  it.each([
    ["at the bottom", 1000, 600, 400, true],
    ["39 px above it", 1000, 561, 400, true],
    ["40 px above it", 1000, 560, 400, false],
    ["scrolled to the top", 1000, 0, 400, false],
    ["content shorter than the box", 300, 0, 400, true],
  ])("%s", (_, scrollHeight, scrollTop, clientHeight, atEnd) => {
    expect(isAtEnd(scrollHeight, scrollTop, clientHeight)).toBe(atEnd);
  });
});

describe("row height estimate", () => {
  it.each([
    ["an empty line takes one row", "", 80, 18],
    ["a line that fills the row exactly", "x".repeat(80), 80, 18],
    ["one character more wraps", "x".repeat(81), 80, 36],
    ["a tab takes up to eight columns", "\t".repeat(10) + "x", 80, 36],
    ["a box too narrow for a character still breaks per character", "abc", 0, 54],
  ])("%s", (_, text, charsPerRow, height) => {
    expect(estimateRowHeight(text, charsPerRow, 18)).toBe(height);
  });
});
