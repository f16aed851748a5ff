// The pointer mapping as the viewer window's tables have it: positions on the letterboxed
// picture, the tap and swipe boundaries, swipe durations and the wheel, on a fake clock.
import assert from "node:assert/strict";
import { test } from "node:test";

import { RemotePointerMapper, toRemotePosition } from "../../broker/web/pointer_mapper.js";

const area = { width: 1000, height: 1000 };
const landscape = { width: 1920, height: 1080 }; // drawn at y 218.75 … 781.25
const portrait = { width: 1080, height: 1920 };
const centre = { x: 500, y: 500 };
const at = (x, y) => ({ x, y });

function near(actual, expected, label) {
  assert.ok(Math.abs(actual - expected) < 1e-9, `${label}: ${actual} is not ${expected}`);
}

test("positions map onto the picture or nowhere", () => {
  const cases = [
    ["centre", centre, area, landscape, at(0.5, 0.5)],
    ["top bar", at(500, 100), area, landscape, null],
    ["top edge inclusive", at(0, 218.75), area, landscape, at(0, 0)],
    ["just above the top edge", at(500, 218.74), area, landscape, null],
    ["bottom edge exclusive", at(500, 781.25), area, landscape, null],
    ["just above the bottom edge", at(500, 781.24), area, landscape, at(0.5, 562.49 / 562.5)],
    ["right edge exclusive", at(1000, 500), area, landscape, null],
    ["portrait side bar", at(200, 500), area, portrait, null],
    ["portrait quarter", at(359.375, 250), area, portrait, at(0.25, 0.25)],
    ["picture size unknown", centre, area, { width: 0, height: 0 }, null],
    ["empty area", centre, { width: 0, height: 1000 }, landscape, null],
    ["negative area", centre, { width: -5, height: 1000 }, landscape, null],
    ["NaN picture", centre, area, { width: NaN, height: 1080 }, null],
    ["NaN point", at(NaN, 500), area, landscape, null],
  ];
  for (const [name, point, size, picture, expected] of cases) {
    const actual = toRemotePosition(point, size, picture);
    if (expected === null) {
      assert.equal(actual, null, name);
    } else {
      near(actual.x, expected.x, name);
      near(actual.y, expected.y, name);
    }
  }
});

function expectSwipe(swipe, [x1, y1, x2, y2], durationMs, label) {
  near(swipe.x1, x1, `${label} x1`);
  near(swipe.y1, y1, `${label} y1`);
  near(swipe.x2, x2, `${label} x2`);
  near(swipe.y2, y2, `${label} y2`);
  assert.equal(swipe.durationMs, durationMs, label);
}

function fixture() {
  let now = 1000;
  const mapper = new RemotePointerMapper(() => now);
  return {
    mapper,
    advance: (ms) => {
      now += ms;
    },
    gesture(from, heldMs, to, buttons = 1) {
      mapper.press(1, buttons, from, area, landscape);
      now += heldMs;
      return mapper.release(1, to, area, landscape, true);
    },
  };
}

test("a press and its release become the right gesture", () => {
  const cases = [
    ["still", centre, 100, { tap: false }],
    ["twelve pixels is a tap", at(512, 500), 100, { tap: false }],
    ["twelve pixels up is a tap", at(500, 488), 100, { tap: false }],
    ["slightly more is a swipe", at(512.01, 500), 100, { swipe: 100 }],
    ["held 549 ms is short", centre, 549, { tap: false }],
    ["held 550 ms is long", centre, 550, { tap: true }],
    ["a long press after small jitter", at(505, 495), 900, { tap: true }],
    ["a flick takes at least 80 ms", at(700, 300), 40, { swipe: 80 }],
    ["a drag keeps its time", at(700, 300), 640, { swipe: 640 }],
    ["a long drag takes at most 3000 ms", at(200, 700), 5000, { swipe: 3000 }],
  ];
  for (const [name, to, heldMs, expected] of cases) {
    const result = fixture().gesture(centre, heldMs, to);
    const remote = toRemotePosition(to, area, landscape);
    if ("tap" in expected) {
      assert.ok(result?.tap, name);
      assert.equal(result.tap.longPress, expected.tap, name);
      // At the release point, not the press point.
      near(result.tap.x, remote.x, name);
      near(result.tap.y, remote.y, name);
    } else {
      assert.ok(result?.swipe, name);
      expectSwipe(result.swipe, [0.5, 0.5, remote.x, remote.y], expected.swipe, name);
    }
  }
});

test("presses that must send nothing", () => {
  const f = fixture();
  // In the letterbox bar: not tracked, so its release inside the picture sends nothing.
  assert.equal(f.gesture(at(500, 100), 10, centre), null);
  // Inside the picture, released in the bar.
  assert.equal(f.gesture(centre, 10, at(500, 900)), null);
  // Secondary, middle, and primary with secondary.
  for (const buttons of [2, 4, 3]) assert.equal(f.gesture(centre, 10, centre, buttons), null, `buttons ${buttons}`);
  // Control lost between press and release.
  f.mapper.press(1, 1, centre, area, landscape);
  assert.equal(f.mapper.release(1, centre, area, landscape, false), null);
  // Cancelled, by its pointer or with every press.
  f.mapper.press(1, 1, centre, area, landscape);
  f.mapper.cancel(1);
  assert.equal(f.mapper.release(1, centre, area, landscape, true), null);
  f.mapper.press(1, 1, centre, area, landscape);
  f.mapper.cancelAll();
  assert.equal(f.mapper.release(1, centre, area, landscape, true), null);
  // A second finger while the first is held does nothing, nor does its release.
  f.mapper.press(1, 1, centre, area, landscape);
  f.mapper.press(2, 1, at(600, 600), area, landscape);
  assert.equal(f.mapper.release(2, at(600, 600), area, landscape, true), null);
  assert.ok(f.mapper.release(1, centre, area, landscape, true).tap);
  // A touch press (no buttons reported) counts as the primary button.
  assert.ok(f.gesture(centre, 10, centre, 0).tap);
});

test("the wheel swipes a third of the picture, at most once per 90 ms", () => {
  const f = fixture();
  const wheel = (amount, point = centre) => f.mapper.wheel(amount, point, area, landscape, true);
  expectSwipe(wheel(120), [0.5, 0.68, 0.5, 0.32], 220, "down");
  f.advance(50);
  assert.equal(wheel(120), null);
  f.advance(50);
  expectSwipe(wheel(-3), [0.5, 0.32, 0.5, 0.68], 220, "up");
  f.advance(100);
  // At the very top of the picture: between 0.04 and 0.40.
  const top = wheel(1, at(500, 218.75));
  near(top.y1, 0.4, "y1");
  near(top.y2, 0.04, "y2");
  f.advance(100);
  assert.equal(wheel(0), null);
  assert.equal(wheel(NaN), null);
  assert.equal(wheel(1, at(500, 100)), null);
  assert.equal(f.mapper.wheel(1, centre, area, landscape, false), null);
});
