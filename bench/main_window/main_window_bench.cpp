// Starts the main window exactly as the program does and measures it from outside its screens:
// the time from the process's start to "Ready for secure connections", and the memory it holds
// then and a little later. With --reference it shows an empty window instead, the floor that the
// UI toolkit alone costs, for the ratio.
//   main_window_bench [--reference | --saved | --seed FILE]
// With --saved (the keyring holds saved devices) it is ready once the list shows them too.
// Prints one line: "ready_ms=N rss_ready_kb=N rss_settled_kb=N" (ready_ms is 0 for --reference).
#include "main/main.h"
#include "platform/secure_address_book_store.h"
#include "platform/secure_store.h"
#include "services/address_book_service.h"
#include "ui/home/home_screen.h"
#include "views/address_book_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Milliseconds since this process started, on the clock the kernel keeps its start time in.
qint64 msSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; the start time is field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startSeconds = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSeconds) * 1000.0);
}

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

constexpr int settleMs = 3000;

}  // namespace

// Writes the saved devices of a file of DEVICE_ID<TAB>NAME lines into the keyring in one go, as
// the program stores them; the same in every build compared side by side.
int seed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "main_window_bench: cannot read %s\n", qPrintable(path));
        return 1;
    }
    QList<norvu::AddressBookEntry> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2) {
            const QString deviceId = QString::fromUtf8(fields[0]);
            entries.append({norvu::AddressBookService::entryIdFor(deviceId),
                            QString::fromUtf8(fields[1]), deviceId});
        }
    }
    norvu::SecureAddressBookStore store(norvu::systemSecureStore());
    QCoro::waitFor(norvu::AddressBookService::save(store, entries));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        const QCoreApplication core(argc, argv);  // no screen needed
        return seed(QString::fromLocal8Bit(argv[2]));
    }
    QApplication application(argc, argv);
    const bool reference = QApplication::arguments().contains(QStringLiteral("--reference"));
    std::unique_ptr<QWidget> window;
    qint64 readyMs = 0;
    qint64 rssReady = 0;
    auto settle = [&] {
        QTimer::singleShot(settleMs, [&] {
            std::printf("ready_ms=%lld rss_ready_kb=%lld rss_settled_kb=%lld\n", readyMs, rssReady,
                        residentKb());
            QApplication::quit();
        });
    };
    if (reference) {
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        window->show();
        rssReady = residentKb();
        settle();
        return QApplication::exec();
    }
    // With saved devices, ready also means that the list shows them.
    const qsizetype savedAt = QApplication::arguments().indexOf(QStringLiteral("--saved"));
    const bool expectSaved = savedAt > 0;
    window = norvu::main(QApplication::arguments().mid(0, expectSaved ? savedAt : -1));
    window->show();
    auto* home = dynamic_cast<norvu::HomeScreen*>(window.get());
    if (home == nullptr) {
        std::fprintf(stderr, "main_window_bench: the first screen is not the home screen\n");
        return 1;
    }
    // Time to give up: a broker that never answers.
    QTimer::singleShot(20000, [] {
        std::fprintf(stderr, "main_window_bench: not ready after 20 s\n");
        QApplication::exit(1);
    });
    const auto* list = home->findChild<norvu::AddressBookList*>();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool ready = home->session().stage() == norvu::SessionStage::available &&
                           home->session().identity() && (!expectSaved || !list->tiles().empty());
        if (ready) {
            poll.stop();
            readyMs = msSinceProcessStart();
            rssReady = residentKb();
            settle();
        }
    });
    poll.start(2);
    return QApplication::exec();
}
