/*
 * Renders icon glyphs by drawing them as text in the icon font. Both public functions end in
 * drawGlyph: materialIcon hands Qt an engine that draws anew for each request, while
 * materialPixmap draws once into a bitmap.
 */
#include "views/material_icon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>

namespace norvu {

namespace {

void drawGlyph(QPainter& painter, MaterialGlyph glyph, QColor color, QRect area) {
    QFont font(QString::fromLatin1(materialIconFamily));
    font.setPixelSize(area.height());
    // Keeps Qt from taking a missing glyph from another font, where the same private-use code
    // point can be a different picture.
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.setPen(color);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawText(area, Qt::AlignCenter, QString(QChar(static_cast<char16_t>(glyph))));
}

// Draws the glyph at whatever size and scale Qt asks for, instead of scaling one bitmap.
class GlyphIconEngine : public QIconEngine {
  public:
    GlyphIconEngine(MaterialGlyph glyph, QColor color) : _glyph(glyph), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = _color;
        if (mode == QIcon::Disabled) {
            // Scales the colour's own alpha, so an icon at 0.5 becomes 0.19 when disabled.
            color.setAlphaF(color.alphaF() * 0.38);
        }
        drawGlyph(*painter, _glyph, color, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(_glyph, _color); }

  private:
    MaterialGlyph _glyph;
    QColor _color;
};

}  // namespace

QIcon materialIcon(MaterialGlyph glyph, QColor color) {
    // The icon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(glyph, color));
}

QPixmap materialPixmap(MaterialGlyph glyph, QColor color, int size, qreal devicePixelRatio) {
    // Size 18 at ratio 1.5 gives 27 device pixels.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        drawGlyph(painter, glyph, color, QRect(0, 0, pixels, pixels));
    }
    // Set after drawing: with the ratio already in place, the painter would scale the 27-pixel
    // rectangle again and the glyph would run over the edge.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace norvu
