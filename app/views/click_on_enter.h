// Buttons outside dialogs ignore Enter in Qt; in this program every focused button takes Enter as
// well as Space, as keyboard users expect.
#pragma once

#include <QAbstractButton>

namespace norvu {

// Makes Enter and Return click the button while it has the focus.
void clickOnEnter(QAbstractButton* button);

}  // namespace norvu
