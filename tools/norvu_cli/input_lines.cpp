/*
 * Turns standard input into line signals without blocking the owner's thread. A platform-specific
 * Reader hands raw chunks to _take, where an empty chunk stands for the end of input or a failed
 * read, and _take cuts them into lines. Both readers depend on a running event loop in the owner's
 * thread.
 */
#include "input_lines.h"
#include "windows_console.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <mutex>
#include <thread>
#else
#include <QSocketNotifier>

#include <unistd.h>
#endif

namespace norvu::cli {

#ifdef Q_OS_WIN

// Windows offers no readiness notification for a console or a pipe: a thread of its own blocks
// on reading and posts what it read. It may outlive the InputLines (a read cannot always be
// cancelled), so it reaches it only under the lock the destructor takes.
class InputLines::Reader {
  public:
    explicit Reader(InputLines* owner) : _shared(std::make_shared<Shared>(owner)) {
        // The thread holds its own reference to the shared state, so the mutex and the owner
        // pointer stay valid after the Reader is gone.
        std::thread([shared = _shared] { read(*shared); }).detach();
    }

    ~Reader() {
        // Once this lock is held, no post is in progress and none can follow. Calls already queued
        // are dropped by Qt when the owner is destroyed.
        const std::lock_guard lock(_shared->mutex);
        _shared->owner = nullptr;
    }

  private:
    struct Shared {
        explicit Shared(InputLines* owner) : owner(owner) {}
        std::mutex mutex;
        InputLines* owner;
    };

    static void read(Shared& shared) {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        const bool console = isConsole(input);
        for (;;) {
            const QByteArray taken = console ? readConsole(input) : readFile(input);
            const bool read = !taken.isEmpty();
            {
                const std::lock_guard lock(shared.mutex);
                if (shared.owner == nullptr) {
                    return;
                }
                InputLines* const owner = shared.owner;
                // Queued, so _take runs in the owner's thread. The chunk is captured by value
                // because this loop moves on at once.
                QMetaObject::invokeMethod(
                    owner, [owner, taken] { owner->_take(taken); }, Qt::QueuedConnection);
            }
            if (!read) {
                return;
            }
        }
    }

    static QByteArray readFile(HANDLE input) {
        char chunk[4096];
        DWORD count = 0;
        return ReadFile(input, chunk, sizeof chunk, &count, nullptr) ? QByteArray(chunk, count)
                                                                     : QByteArray();
    }

    std::shared_ptr<Shared> _shared;
};

#else

class InputLines::Reader {
  public:
    explicit Reader(InputLines* owner) : _notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&_notifier, &QSocketNotifier::activated, owner, [this, owner] {
            char chunk[4096];
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0) {
                // At the end of input the descriptor stays readable, so an enabled notifier would
                // keep firing and ended() would be emitted again and again.
                _notifier.setEnabled(false);
            }
            owner->_take(count > 0 ? QByteArray(chunk, count) : QByteArray());
        });
    }

  private:
    QSocketNotifier _notifier;
};

#endif

InputLines::InputLines() : _reader(std::make_unique<Reader>(this)) {}

// Defined here because the unique_ptr needs the complete Reader type to delete it.
InputLines::~InputLines() = default;

void InputLines::_take(const QByteArray& chunk) {
    if (chunk.isEmpty()) {
        emit ended();
        return;
    }
    _pending.append(chunk);
    qsizetype end;
    // A chunk may hold several lines or part of one: ab\ncd emits ab and keeps cd for the next
    // chunk. Trimming also removes a carriage return and outer spaces.
    while ((end = _pending.indexOf('\n')) >= 0) {
        const QByteArray line = _pending.first(end).trimmed();
        _pending.remove(0, end + 1);
        emit lineRead(line);
    }
}

}  // namespace norvu::cli
