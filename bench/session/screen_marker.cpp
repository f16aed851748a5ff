// Paints the session benchmark's screen on an X display: moving blocks over the whole screen, so
// that every frame differs as on a busy desktop, and the time mark in the top-left corner,
// refreshed every few milliseconds. Runs until it is stopped.
//   screen_marker            (uses DISPLAY)
#include "screen_mark.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using norvu::bench::markBits;
using norvu::bench::markBlockPixels;

volatile std::sig_atomic_t stopRequested = 0;

constexpr int movers = 12;
constexpr int moverSize = 160;
constexpr auto tick = 5ms;

unsigned long colour(Display* display, int screen, unsigned short red, unsigned short green,
                     unsigned short blue) {
    XColor wanted{};
    wanted.red = red;
    wanted.green = green;
    wanted.blue = blue;
    XAllocColor(display, DefaultColormap(display, screen), &wanted);
    return wanted.pixel;
}

}  // namespace

int main() {
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_marker: cannot open the X display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour(display, screen, 0x3000, 0x3000, 0x3800);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    const unsigned long background = attributes.background_pixel;
    const unsigned long dark = BlackPixel(display, screen);
    const unsigned long light = WhitePixel(display, screen);
    const unsigned long moverColour = colour(display, screen, 0xE000, 0x8000, 0x2000);

    const auto start = std::chrono::steady_clock::now();
    int previous[movers][2] = {};
    while (!stopRequested) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int i = 0; i < movers; ++i) {
            XSetForeground(display, gc, background);
            XFillRectangle(display, window, gc, previous[i][0], previous[i][1], moverSize,
                           moverSize);
            const int span = width - moverSize;
            const int x = int((seconds * (120 + 37 * i)) + i * 151) % (2 * span);
            const int y =
                markBlockPixels * 2 + (i * 83) % (height - moverSize - markBlockPixels * 2);
            previous[i][0] = x < span ? x : 2 * span - x;
            previous[i][1] = y;
            XSetForeground(display, gc, moverColour);
            XFillRectangle(display, window, gc, previous[i][0], previous[i][1], moverSize,
                           moverSize);
        }
        const auto bits =
            norvu::bench::encodeMark(static_cast<quint32>(norvu::bench::monotonicMilliseconds()));
        for (int i = 0; i < markBits; ++i) {
            XSetForeground(display, gc, bits[i] ? light : dark);
            XFillRectangle(display, window, gc, i * markBlockPixels, 0, markBlockPixels,
                           markBlockPixels);
        }
        XFlush(display);
        std::this_thread::sleep_for(tick);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
