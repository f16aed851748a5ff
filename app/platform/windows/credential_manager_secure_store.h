// The secure store on Windows: the user's Credential Manager, whose entries Windows protects with
// the user's own data protection keys. A value longer than one credential holds is kept in parts,
// written so that another process reading or writing the same key at the same time never sees a
// mix of two values' parts. A failure names the operation, the key and Windows' reason.
#pragma once

#include "platform/secure_store.h"

namespace norvu {

class CredentialManagerSecureStore final : public SecureStore {
  public:
    // Every entry of the program is filed under this prefix of the credential's target name.
    static constexpr char serviceName[] = "NorvuZedezar";
    // The credential blob size every Windows release and Wine accept.
    static constexpr qsizetype partBytes = 512;
    // The first part also says where the others are.
    static constexpr qsizetype firstPartBytes = partBytes - 56;
    // Reads of a value that other processes keep replacing, before the read fails.
    static constexpr int readAttempts = 10;

    // The calls are short and local, so each operation completes before the next one starts:
    // they run in the order issued.
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
};

}  // namespace norvu
