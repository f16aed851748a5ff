// Buttons outside dialogs ignore Enter in Qt; in this program every focused button takes Enter as
// well as Space, as keyboard users expect.
#pragma once

#include <QWidget>

namespace norvu {

// Makes Enter and Return click each button now in area (area itself when it is one) while it has
// the focus. A button made later needs a call of its own; a second call for a button changes
// nothing.
void clickOnEnter(QWidget* area);

}  // namespace norvu
