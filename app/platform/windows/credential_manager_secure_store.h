// The secure store on Windows: the user's Credential Manager, whose entries Windows protects with
// the user's own data protection keys. A value longer than one credential holds is kept in parts.
#pragma once

#include "platform/secure_store.h"

namespace norvu {

class CredentialManagerSecureStore final : public SecureStore {
  public:
    // Every entry of the program is filed under this prefix of the credential's target name.
    static constexpr char serviceName[] = "NorvuZedezar";
    // The credential blob size every Windows release and Wine accept.
    static constexpr qsizetype partBytes = 512;

    // The calls are short and local, so each operation completes before the next one starts:
    // they run in the order issued.
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
};

}  // namespace norvu
