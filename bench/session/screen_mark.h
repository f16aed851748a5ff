// The time mark the session benchmark paints on the host's screen and finds again in the frames
// the viewer shows: a row of blocks at the top-left corner, dark for 0 and light for 1, holding
// the lower 24 bits of a millisecond clock and an 8-bit check, so that a picture caught between
// two marks or spoilt by the encoder is recognised and skipped.
#pragma once

#include <QImage>

#include <array>
#include <optional>

namespace norvu::bench {

inline constexpr int markBits = 32;
inline constexpr int markBlockPixels = 24;  // on the host's screen

using MarkBits = std::array<bool, markBits>;

MarkBits encodeMark(quint32 milliseconds);
// The 24-bit time, or none when the check does not hold.
std::optional<quint32> decodeMark(const MarkBits& bits);
// Reads the mark from a picture of the whole screen, scaled to any width.
std::optional<quint32> readMark(const QImage& picture, int screenWidth);
// How long ago the mark was painted, given the clock's reading now (both in milliseconds of the
// same clock); the 24-bit wrap is undone.
qint64 markAge(quint32 mark, qint64 nowMilliseconds);
// CLOCK_MONOTONIC in milliseconds: one clock for every process of the machine, whatever
// namespace it runs in.
qint64 monotonicMilliseconds();

}  // namespace norvu::bench
