// Where a new window goes: at its specified origin and size where that fits the work area of
// its monitor (the screen less the taskbar), and otherwise moved and shrunk into it, so that no
// part of the window, its title bar least of all, starts out of reach. Plain C++, in pixels.
#pragma once

namespace norvu::runner {

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// The wanted rectangle where it lies inside the work area; otherwise no wider or taller than the
// work area, and moved only as far as it must be to lie inside it.
PixelRect fitIntoWorkArea(PixelRect wanted, PixelRect workArea);

}  // namespace norvu::runner
