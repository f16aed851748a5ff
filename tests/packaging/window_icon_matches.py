"""Whether an X window's icon (_NET_WM_ICON) is an icon theme's icon: every size the window
carries is the theme's file of that size, pixel for pixel, and the usual sizes are there. Pixels
are compared premultiplied, as Qt keeps them, within one level of rounding.

    window_icon_matches.py WINDOW THEME_FOLDER ICON_NAME
"""
import os
import re
import subprocess
import sys

USUAL_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def window_icons(window):
    """The window's icons as {size: [ARGB, ...]} (square ones only)."""
    text = subprocess.run(
        ["xprop", "-id", window, "-len", "16000000", "-notype", "-f", "_NET_WM_ICON", "32c",
         "_NET_WM_ICON"],
        check=True, capture_output=True, text=True).stdout
    values = [int(value) for value in re.findall(r"\d+", text.partition("=")[2])]
    icons = {}
    while len(values) >= 2 and values[0] == values[1]:
        size = values[0]
        icons[size] = values[2:2 + size * size]
        values = values[2 + size * size:]
    return icons


def png_pixels(path):
    """The file's pixels as unpremultiplied ARGB, as _NET_WM_ICON holds them."""
    rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    return [rgba[index + 3] << 24 | rgba[index] << 16 | rgba[index + 1] << 8 | rgba[index + 2]
            for index in range(0, len(rgba), 4)]


def premultiplied(argb):
    alpha = argb >> 24
    return [alpha] + [(argb >> shift & 0xFF) * alpha // 255 for shift in (16, 8, 0)]


def differences(first, second):
    """How many pixels differ by more than rounding, and the largest difference."""
    if len(first) != len(second):
        return len(first), 255
    gaps = [max(abs(a - b) for a, b in zip(premultiplied(one), premultiplied(other)))
            for one, other in zip(first, second)]
    return sum(gap > 1 for gap in gaps), max(gaps, default=0)


def main():
    window, theme, name = sys.argv[1:4]
    icons = window_icons(window)
    problems = [f"no {size}x{size} icon" for size in USUAL_SIZES if size not in icons]
    for size, pixels in sorted(icons.items()):
        path = os.path.join(theme, f"{size}x{size}", "apps", f"{name}.png")
        if not os.path.exists(path):
            problems.append(f"there is no {path}")
            continue
        count, largest = differences(png_pixels(path), pixels)
        if count:
            problems.append(f"the {size}x{size} icon is not {path}: {count} pixels differ, by "
                            f"up to {largest}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
