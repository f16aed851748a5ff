/*
 * Fits a window rectangle into a work area by shrinking it first and shifting it second.
 */
#include "window_placement.h"

#include <algorithm>

namespace norvu::runner {

PixelRect fitIntoWorkArea(PixelRect wanted, PixelRect workArea) {
    const int width = std::min(wanted.width(), workArea.width());
    const int height = std::min(wanted.height(), workArea.height());
    // The capped width keeps the clamp's bounds in order. In a work area from 0 to 1920, a window
    // from 1800 to 2200 moves to 1520.
    const int left = std::clamp(wanted.left, workArea.left, workArea.right - width);
    const int top = std::clamp(wanted.top, workArea.top, workArea.bottom - height);
    return {left, top, left + width, top + height};
}

}  // namespace norvu::runner
