/*
 * Paints a 24-bit time as a row of black and white blocks along the top left of a synthetic screen
 * and checks that the reading side gets the same number back. Pictures go through readMark at full
 * and half size, while bare bits go straight to decodeMark to show that damage is refused.
 */
#include "screen_mark.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace norvu::bench {
namespace {

// A screen with the mark painted as screen_marker paints it, over a busy background.
QImage screenWithMark(quint32 milliseconds, int width = 1920, int height = 1080) {
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(QColor(48, 48, 56));
    QPainter painter(&screen);
    painter.fillRect(300, 0, 400, 200, QColor(224, 128, 32));
    const MarkBits bits = encodeMark(milliseconds);
    for (int i = 0; i < markBits; ++i) {
        painter.fillRect(i * markBlockPixels, 0, markBlockPixels, markBlockPixels,
                         bits[i] ? Qt::white : Qt::black);
    }
    return screen;
}

TEST(ScreenMarkTest, IsReadBackFromTheScreenAndFromAHalfSizePicture) {
    for (const quint32 time : {0u, 1u, 0xABCDEFu, 0xFFFFFFu, 0x12345678u}) {
        const QImage screen = screenWithMark(time);
        // Only the low 24 bits survive, so 0x12345678 is expected back as 0x345678.
        EXPECT_EQ(readMark(screen, 1920), time & 0xFFFFFF);
        const QImage half =
            screen.scaled(960, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(readMark(half, 1920), time & 0xFFFFFF);
    }
}

TEST(ScreenMarkTest, ASpoiltOrMissingMarkIsNotRead) {
    MarkBits bits = encodeMark(123456);
    bits[5] = !bits[5];
    EXPECT_EQ(decodeMark(bits), std::nullopt);
    EXPECT_EQ(decodeMark(MarkBits{}), std::nullopt);  // an all-dark corner
    QImage blank(960, 540, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(readMark(blank, 1920), std::nullopt);
    EXPECT_EQ(readMark(QImage(), 1920), std::nullopt);
}

TEST(ScreenMarkTest, AgeUndoesTheWrapOfTheClock) {
    EXPECT_EQ(markAge(1000, 1040), 40);
    // The clock has passed 2^24 while the mark holds the value from before the wrap: 0x1000010 -
    // 0xFFFFF0 = 0x20, not a large or negative age.
    EXPECT_EQ(markAge(0xFFFFF0, 0x1000000 + 0x10), 0x20);
}

}  // namespace
}  // namespace norvu::bench
