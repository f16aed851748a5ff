// Turns presses, releases and wheel steps on the remote video into the taps and swipes the remote
// device is sent, in positions normalised to its picture (0 at the left and top edge, 1 at the
// right and bottom), exactly as the program's viewer window does.

const maxTapDistance = 12.0; // CSS pixels: a hand's jitter, not a drag
const longPressMs = 550;
const minSwipeMs = 80;
const maxSwipeMs = 3000;
const wheelThrottleMs = 90;
const wheelHalfSwipe = 0.18;
// Keeps both ends of a wheel swipe within 0.04 to 0.96 of the picture's height.
const wheelMinY = 0.22;
const wheelMaxY = 0.78;
const wheelSwipeMs = 220;

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// Where a point of an area falls on the picture drawn scaled to fit it and centred; null in the
// bars beside it (left and top edges inclusive, right and bottom exclusive) and when any size is
// not above 0.
export function toRemotePosition(point, area, picture) {
  const { width: w, height: h } = area;
  const { width: vw, height: vh } = picture;
  // Written so that NaN counts as no size.
  if (!(w > 0 && h > 0 && vw > 0 && vh > 0)) {
    return null;
  }
  const scale = Math.min(w / vw, h / vh);
  const left = (w - vw * scale) / 2;
  const top = (h - vh * scale) / 2;
  const right = left + vw * scale;
  const bottom = top + vh * scale;
  if (!(point.x >= left && point.x < right && point.y >= top && point.y < bottom)) {
    return null;
  }
  return {
    x: clamp((point.x - left) / (right - left), 0, 1),
    y: clamp((point.y - top) / (bottom - top), 0, 1),
  };
}

// clock() gives milliseconds on a monotonic scale.
export class RemotePointerMapper {
  #clock;
  #press = null; // at most one pointer is tracked at a time
  #lastScrollAt = null; // the last wheel step sent, not the last received

  constructor(clock = () => performance.now()) {
    this.#clock = clock;
  }

  // Tracks the pointer when no other is tracked, the press is a touch or the primary button
  // alone (buttons 0 or 1), and it falls on the picture.
  press(pointerId, buttons, point, area, picture) {
    if ((this.#press && this.#press.pointerId !== pointerId) || (buttons !== 0 && buttons !== 1)) {
      return;
    }
    this.#press = null;
    const remote = toRemotePosition(point, area, picture);
    if (remote) {
      this.#press = { pointerId, point, remote, at: this.#clock() };
    }
  }

  // {tap: {longPress, x, y}} or {swipe: {x1, y1, x2, y2, durationMs}}, or null.
  release(pointerId, point, area, picture, canControl) {
    if (!this.#press || this.#press.pointerId !== pointerId) {
      return null;
    }
    const down = this.#press;
    this.#press = null;
    const remote = toRemotePosition(point, area, picture);
    if (!remote || !canControl) {
      return null;
    }
    const elapsedMs = Math.floor(this.#clock() - down.at);
    if (Math.hypot(point.x - down.point.x, point.y - down.point.y) <= maxTapDistance) {
      return { tap: { longPress: elapsedMs >= longPressMs, x: remote.x, y: remote.y } };
    }
    return {
      swipe: {
        x1: down.remote.x,
        y1: down.remote.y,
        x2: remote.x,
        y2: remote.y,
        durationMs: clamp(elapsedMs, minSwipeMs, maxSwipeMs),
      },
    };
  }

  cancel(pointerId) {
    if (this.#press && this.#press.pointerId === pointerId) {
      this.#press = null;
    }
  }

  cancelAll() {
    this.#press = null;
  }

  // One swipe of 0.36 of the picture's height per wheel step, at most one per 90 ms; steps in
  // between are dropped. scrollDown is positive for scrolling down.
  wheel(scrollDown, point, area, picture, canControl) {
    const now = this.#clock();
    // Written so that NaN counts as no amount.
    if (!(scrollDown > 0 || scrollDown < 0)) {
      return null;
    }
    if (this.#lastScrollAt !== null && now - this.#lastScrollAt < wheelThrottleMs) {
      return null;
    }
    const remote = toRemotePosition(point, area, picture);
    if (!remote || !canControl) {
      return null;
    }
    this.#lastScrollAt = now;
    const y = clamp(remote.y, wheelMinY, wheelMaxY);
    // Scrolling down brings what lies below into view: the finger moves up.
    const direction = scrollDown > 0 ? 1 : -1;
    return {
      x1: remote.x,
      y1: y + direction * wheelHalfSwipe,
      x2: remote.x,
      y2: y - direction * wheelHalfSwipe,
      durationMs: wheelSwipeMs,
    };
  }
}
