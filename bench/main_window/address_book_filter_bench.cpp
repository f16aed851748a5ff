// A keystroke in the saved devices' filter at a thousand devices: the time from the key to the
// list painted anew, for each key of a name typed and then erased, many times over.
//   address_book_filter_bench [DEVICES]      (1000 by default)
// Prints one line: "keystrokes=N median_us=N p95_us=N max_us=N tiles=N".
#include "views/address_book_entry_tile.h"
#include "views/address_book_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QList<norvu::AddressBookEntry> devices(int count) {
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const char* places[] = {"Front desk", "Warehouse scanner", "Clinic room", "Workshop laptop"};
    QList<norvu::AddressBookEntry> entries;
    for (int n = 0; n < count; ++n) {
        const QString deviceId = QStringLiteral("NC-FLEET-AAAA%1-%2%3A")
                                     .arg(QLatin1Char(alphabet[n / 1024 % 32]))
                                     .arg(QLatin1Char(alphabet[n / 32 % 32]))
                                     .arg(QLatin1Char(alphabet[n % 32]));
        entries.append({QStringLiteral("device-%1").arg(n),
                        QStringLiteral("%1 %2").arg(QString::fromLatin1(places[n % 4])).arg(n / 4),
                        deviceId});
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name() < b.name(); });
    return entries;
}

int keyFor(QChar c) {
    if (c.isDigit()) {
        return Qt::Key_0 + c.digitValue();
    }
    return c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : Qt::Key_Space;
}

void press(QWidget* target, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    QWidget window;
    auto* list = new norvu::AddressBookList(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    layout->addStretch(1);
    window.resize(480, 400);
    window.show();
    list->setState(devices(count), false, std::nullopt);
    QApplication::processEvents();
    auto* filter = list->findChild<QLineEdit*>(QStringLiteral("address-book-filter"));
    if (filter == nullptr) {
        std::printf("the list has no filter field\n");  // an older build, compared side by side
        return 0;
    }
    filter->setFocus();

    const QString typed = QStringLiteral("scanner 12");
    std::vector<qint64> micros;
    QElapsedTimer clock;
    const auto timed = [&](int key, const QString& text) {
        clock.start();
        press(filter, key, text);
        QApplication::processEvents();
        window.repaint();
        micros.push_back(clock.nsecsElapsed() / 1000);
    };
    for (int round = 0; round < 20; ++round) {
        for (const QChar c : typed) {
            timed(keyFor(c), QString(c));
        }
        for (qsizetype i = 0; i < typed.size(); ++i) {
            timed(Qt::Key_Backspace, QString());
        }
    }
    std::sort(micros.begin(), micros.end());
    std::printf("keystrokes=%zu median_us=%lld p95_us=%lld max_us=%lld tiles=%lld\n", micros.size(),
                micros[micros.size() / 2], micros[micros.size() * 95 / 100], micros.back(),
                static_cast<long long>(list->findChildren<norvu::AddressBookEntryTile*>().size()));
    return 0;
}
