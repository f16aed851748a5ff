// The clickable main area of a saved device's row: tablet icon, name above device ID, forward
// arrow. It draws its content itself so that assistive technology meets one button with one label,
// and it cuts both texts with "…" so that a long name never widens the window.
#pragma once

#include "models/address_book_entry.h"

#include <QPushButton>
#include <QString>

namespace norvu {

class AddressBookEntryButton : public QPushButton {
  public:
    explicit AddressBookEntryButton(const AddressBookEntry& entry, QWidget* parent = nullptr);

    void setEntry(const AddressBookEntry& entry);

    // The texts as drawn at the present width.
    const QString& shownName() const { return _shownName; }
    const QString& shownDeviceId() const { return _shownDeviceId; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Where the parts go inside the given width.
    struct Geometry {
        QRect icon;
        QRect name;
        QRect deviceId;
        QRect arrow;
    };
    Geometry geometry() const;
    QFont nameFont() const;
    QFont deviceIdFont() const;
    // Cuts the texts to the present width.
    void elide();

    QString _name;
    QString _deviceId;
    QString _shownName;
    QString _shownDeviceId;
};

}  // namespace norvu
