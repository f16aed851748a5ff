#include "platform/windows/credential_manager_secure_store.h"

#include "base/failures.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include <memory>

namespace norvu {
namespace {

StateError unavailable() {
    return StateError(QStringLiteral(
        "The Windows Credential Manager is unavailable. Sign in to Windows again and try again."));
}

// Part 1 of a value is the key's own entry; later parts follow as "#2", "#3", and so on.
std::wstring targetName(const QString& key, int part) {
    QString name = QString::fromLatin1(CredentialManagerSecureStore::serviceName) + u'/' + key;
    if (part > 1) {
        name += QStringLiteral("#%1").arg(part);
    }
    return name.toStdWString();
}

struct CredentialFree {
    void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};

// The part's bytes; none when it does not exist.
std::optional<QByteArray> readPart(const QString& key, int part) {
    PCREDENTIALW found = nullptr;
    if (!CredReadW(targetName(key, part).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        if (GetLastError() == ERROR_NOT_FOUND) {
            return std::nullopt;
        }
        throw unavailable();
    }
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(found);
    return QByteArray(reinterpret_cast<const char*>(credential->CredentialBlob),
                      static_cast<qsizetype>(credential->CredentialBlobSize));
}

void writePart(const QString& key, int part, QByteArrayView bytes) {
    std::wstring target = targetName(key, part);
    std::wstring user =
        QString::fromLatin1(CredentialManagerSecureStore::serviceName).toStdWString();
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.isEmpty() ? "" : bytes.data()));
    if (!CredWriteW(&credential, 0)) {
        throw unavailable();
    }
}

// Removes the parts from the given one on, which a longer value may have left.
void removeParts(const QString& key, int first) {
    for (int part = first;; ++part) {
        if (!CredDeleteW(targetName(key, part).c_str(), CRED_TYPE_GENERIC, 0)) {
            if (GetLastError() == ERROR_NOT_FOUND) {
                return;
            }
            throw unavailable();
        }
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> CredentialManagerSecureStore::read(QString key) {
    std::optional<QByteArray> value = readPart(key, 1);
    if (!value) {
        co_return std::nullopt;
    }
    // A full part may have a next one.
    for (int part = 2; value->size() == (part - 1) * partBytes; ++part) {
        const std::optional<QByteArray> next = readPart(key, part);
        if (!next) {
            break;
        }
        value->append(*next);
    }
    co_return QString::fromUtf8(*value);
}

QCoro::Task<void> CredentialManagerSecureStore::write(QString key, QString value) {
    const QByteArray bytes = value.toUtf8();
    int part = 1;
    qsizetype offset = 0;
    do {
        writePart(key, part,
                  QByteArrayView(bytes).sliced(offset, qMin(partBytes, bytes.size() - offset)));
        offset += partBytes;
        ++part;
    } while (offset < bytes.size());
    removeParts(key, part);
    co_return;
}

QCoro::Task<void> CredentialManagerSecureStore::remove(QString key) {
    removeParts(key, 1);
    co_return;
}

std::shared_ptr<SecureStore> systemSecureStore() {
    static const std::shared_ptr<SecureStore> store =
        std::make_shared<CredentialManagerSecureStore>();
    return store;
}

}  // namespace norvu
