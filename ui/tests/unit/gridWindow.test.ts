import { describe, expect, it } from "vitest";
import { gridWindow, overscanRows } from "../../src/lib/gridWindow";

describe("gridWindow", () => {
  // 100 rows 120 px apart; the view is 600 px high (five rows).
  const cases: Array<[string, number, number, number, number, { first: number; end: number }]> = [
    ["nothing to draw", 0, 120, 0, 600, { first: 0, end: 0 }],
    ["at the top: the view's rows and the overscan below", 100, 120, 0, 600, { first: 0, end: 5 + overscanRows }],
    ["grid below the view's top counts from its own top", 100, 120, -200, 400, { first: 0, end: 4 + overscanRows }],
    ["grid entirely below the view: only the overscan rows", 100, 120, -900, -300, { first: 0, end: overscanRows }],
    ["scrolled into the middle: overscan on both sides", 100, 120, 1200, 1800, { first: 10 - overscanRows, end: 15 + overscanRows }],
    ["a row cut at the view's top is drawn", 100, 120, 1250, 1850, { first: 10 - overscanRows, end: 16 + overscanRows }],
    ["at the bottom: never past the last row", 100, 120, 11400, 12000, { first: 95 - overscanRows, end: 100 }],
    ["scrolled past the end (list shrank): the last row stays drawn", 10, 120, 5000, 5600, { first: 9, end: 10 }],
    ["fewer rows than the view holds: all of them", 3, 120, 0, 600, { first: 0, end: 3 }],
    ["not measured yet: the fallback rows", 100, 0, 0, 600, { first: 0, end: 8 }],
    ["not measured yet, fewer rows than the fallback", 4, 0, 0, 600, { first: 0, end: 4 }],
    ["a view without size (hidden) is no reason to draw nothing", 100, 120, Number.NaN, Number.NaN, { first: 0, end: 8 }],
  ];
  it.each(cases)("%s", (_name, rows, stride, top, bottom, expected) => {
    expect(gridWindow(rows, stride, top, bottom, 8)).toEqual(expected);
  });
});
