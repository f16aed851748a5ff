#include "platform/linux/qt_keychain_secure_store.h"

#include "base/failures.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QThread>

namespace norvu {
namespace {

struct DeleteLater {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPointer<JobType> makeJob(const QString& key) {
    JobPointer<JobType> job(new JobType(QString::fromLatin1(QtKeychainSecureStore::serviceName)));
    job->setAutoDelete(false);
    // Without a keyring, a secret must not land in a plain settings file instead.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The backend's own error text stays out: it is no sentence for users.
void throwIfFailed(const QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoError:
            return;
        case QKeychain::AccessDeniedByUser:
            throw StateError(QStringLiteral(
                "Access to the system keyring was refused. Allow Norvu Zedezar to use it and try "
                "again."));
        default:
            throw StateError(QStringLiteral(
                "The system keyring is locked or unavailable. Unlock it (or start a Secret Service "
                "such as gnome-keyring) and try again."));
    }
}

// A locked Secret Service answers every lookup with "no such entry"; asking the default
// collection tells a missing secret from a hidden one. Anything unclear counts as unlocked.
QCoro::Task<bool> isDefaultCollectionLocked() {
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    request << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(request);
    const QDBusMessage reply = co_await call;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return false;
    }
    const bool locked = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    co_return locked;
}

}  // namespace

QCoro::Task<std::optional<QString>> QtKeychainSecureStore::read(QString key) {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await _run(*job);
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await isDefaultCollectionLocked()) {
            throw StateError(QStringLiteral(
                "The system keyring is locked or unavailable. Unlock it (or start a Secret Service "
                "such as gnome-keyring) and try again."));
        }
        co_return std::nullopt;
    }
    throwIfFailed(*job);
    co_return job->textData();
}

QCoro::Task<void> QtKeychainSecureStore::write(QString key, QString value) {
    // The Secret Service takes C strings: a NUL would silently cut the stored value short.
    if (value.contains(QChar(u'\0'))) {
        throw ArgumentError(QStringLiteral("value"),
                            QStringLiteral("Secrets cannot contain the NUL character."));
    }
    const auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await _run(*job);
    throwIfFailed(*job);
}

QCoro::Task<void> QtKeychainSecureStore::remove(QString key) {
    const auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await _run(*job);
    if (job->error() != QKeychain::EntryNotFound) {
        throwIfFailed(*job);
    }
}

QCoro::Task<void> QtKeychainSecureStore::_run(QKeychain::Job& job) {
    Q_ASSERT(thread() == QThread::currentThread());
    _queue.push_back(&job);
    _startNext();
    // Resumes from the event loop, after the job has finished emitting.
    co_await qCoro(&job, &QKeychain::Job::finished);
}

void QtKeychainSecureStore::_startNext() {
    if (_running || _queue.empty()) {
        return;
    }
    QKeychain::Job* const job = _queue.front();
    _queue.pop_front();
    _running = true;
    connect(job, &QKeychain::Job::finished, this, [this] {
        _running = false;
        _startNext();
    });
    job->start();
}

std::shared_ptr<SecureStore> systemSecureStore() {
    static std::weak_ptr<SecureStore> shared;
    std::shared_ptr<SecureStore> store = shared.lock();
    if (!store) {
        store = std::make_shared<QtKeychainSecureStore>();
        shared = store;
    }
    return store;
}

}  // namespace norvu
