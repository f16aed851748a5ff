// The per-user secure key-value store of texts that holds every secret of the program. Callers
// may issue operations at any time without waiting; they run one at a time in the order issued,
// so a read issued after a write sees that write.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace norvu {

class SecureStore {
  public:
    virtual ~SecureStore() = default;

    // Each operation fails with StateError when the store cannot be reached; values never appear
    // in a failure's message.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // A value the store cannot keep whole fails with ArgumentError for "value".
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that has no value succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The one store of this process (the operating system's), shared by everything that keeps
// secrets, so that all their operations run in one order.
std::shared_ptr<SecureStore> systemSecureStore();

}  // namespace norvu
