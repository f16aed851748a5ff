#include "ui/dialogs/dialog_awaiter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>

namespace norvu {

namespace {

// Lives in the awaiting coroutine's frame, which stays put while it is suspended here.
class DialogResultAwaiter {
  public:
    explicit DialogResultAwaiter(QDialog* dialog) : _dialog(dialog) {}

    bool await_ready() const noexcept { return _dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting) {
        _awaiting = awaiting;
        _finished =
            QObject::connect(_dialog, &QDialog::finished, [this](int result) { wake(result); });
        _destroyed = QObject::connect(_dialog, &QObject::destroyed, [this] { wake(std::nullopt); });
    }

    std::optional<int> await_resume() const noexcept { return _result; }

  private:
    // The first of the two signals decides; the other is cut off so that it cannot wake twice.
    void wake(std::optional<int> result) {
        QObject::disconnect(_finished);
        QObject::disconnect(_destroyed);
        _result = result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [awaiting = _awaiting] { awaiting.resume(); },
            Qt::QueuedConnection);
    }

    QPointer<QDialog> _dialog;
    std::coroutine_handle<> _awaiting;
    std::optional<int> _result;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _destroyed;
};

}  // namespace

QCoro::Task<std::optional<int>> awaitDialogResult(QDialog* dialog) {
    co_return co_await DialogResultAwaiter(dialog);
}

}  // namespace norvu
