/*
 * Carries a time through a picture as a row of dark and light blocks: encodeMark packs its low 24
 * bits and a check byte, readMark samples them back from a possibly scaled picture, and markAge
 * compares the result with a clock reading.
 */
#include "screen_mark.h"

#include <ctime>

namespace norvu::bench {
namespace {

constexpr quint32 valueMask = 0xFFFFFF;

// The constant makes blank pictures fail: all-dark bits give value 0, whose check is 0xA5, not 0;
// all-light bits give 0x5A, not 0xFF.
quint32 checkOf(quint32 value) {
    return ((value ^ (value >> 8) ^ (value >> 16)) & 0xFF) ^ 0xA5;
}

}  // namespace

MarkBits encodeMark(quint32 milliseconds) {
    const quint32 value = milliseconds & valueMask;
    const quint32 word = (value << 8) | checkOf(value);
    MarkBits bits{};
    for (int i = 0; i < markBits; ++i) {
        bits[i] = (word >> (markBits - 1 - i)) & 1;
    }
    return bits;
}

std::optional<quint32> decodeMark(const MarkBits& bits) {
    quint32 word = 0;
    for (const bool bit : bits) {
        word = (word << 1) | (bit ? 1 : 0);
    }
    const quint32 value = word >> 8;
    if ((word & 0xFF) != checkOf(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<quint32> readMark(const QImage& picture, int screenWidth) {
    if (picture.isNull() || screenWidth <= 0) {
        return std::nullopt;
    }
    const double scale = double(picture.width()) / screenWidth;
    const int y = int((markBlockPixels / 2.0) * scale);
    MarkBits bits{};
    for (int i = 0; i < markBits; ++i) {
        // Samples the block's centre, farthest from edges that scaling blurs.
        const int x = int((i + 0.5) * markBlockPixels * scale);
        if (x >= picture.width() || y >= picture.height()) {
            return std::nullopt;
        }
        bits[i] = qGray(picture.pixel(x, y)) >= 128;
    }
    return decodeMark(bits);
}

qint64 markAge(quint32 mark, qint64 nowMilliseconds) {
    const qint64 wrap = qint64(valueMask) + 1;
    // Lifts a negative remainder after the 24-bit wrap: mark 16777210 at time 5 gives -16777205,
    // hence 11.
    return ((nowMilliseconds - qint64(mark)) % wrap + wrap) % wrap;
}

qint64 monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace norvu::bench
