// The secure store of the operating system through QtKeychain: the Secret Service (gnome-keyring,
// KWallet) on Linux, the Credential Manager on Windows. It never falls back to a plain file: a
// locked or missing keyring is a failure the user can act on.
#pragma once

#include "platform/secure_store.h"

#include <QObject>

#include <deque>

namespace QKeychain {
class Job;
}

namespace norvu {

class QtKeychainSecureStore : public QObject, public SecureStore {
    Q_OBJECT

  public:
    // Every entry of the program is filed under this service name.
    static constexpr char serviceName[] = "NorvuZedezar";

    QtKeychainSecureStore() = default;
    QtKeychainSecureStore(const QtKeychainSecureStore&) = delete;
    QtKeychainSecureStore& operator=(const QtKeychainSecureStore&) = delete;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

  private:
    // Queues the job behind the ones issued before it and waits until it has finished.
    QCoro::Task<void> _run(QKeychain::Job& job);
    void _startNext();

    // Issued jobs that have not started yet, oldest first. Each stays alive until it has
    // finished: the operation that issued it owns it and waits for it.
    std::deque<QKeychain::Job*> _queue;
    bool _running = false;  // a job has started and not yet finished
};

}  // namespace norvu
