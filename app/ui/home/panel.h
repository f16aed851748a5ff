// The frame of the home screen's two main cards: an icon on a small tile beside a small caption
// and a heading, and the card's content below, as wide as the card.
#pragma once

#include "views/material_icon.h"

#include <QFrame>

class QHBoxLayout;
class QVBoxLayout;

namespace norvu {

class Panel : public QFrame {
  public:
    Panel(const QString& eyebrow, const QString& title, MaterialGlyph icon,
          QWidget* parent = nullptr);

    // Where the card's content goes.
    QVBoxLayout* content() const { return _content; }
    // A control at the heading's end, such as the card's settings.
    void addHeaderControl(QWidget* control);

  private:
    QHBoxLayout* _top;
    QVBoxLayout* _content;
};

}  // namespace norvu
