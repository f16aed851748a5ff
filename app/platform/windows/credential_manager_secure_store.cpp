#include "platform/windows/credential_manager_secure_store.h"

#include "base/failures.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include <algorithm>
#include <memory>

namespace norvu {
namespace {

// Windows' own sentence for the last error, as a user would see it from any Windows program.
QString windowsReason(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, length).trimmed() : QString();
    LocalFree(buffer);
    return text.isEmpty() ? QStringLiteral("Windows error %1.").arg(error) : text;
}

// operation: what the store was doing, as in "could not read".
StateError failed(const char* operation, const QString& key) {
    return StateError(
        QStringLiteral("The Windows Credential Manager could not %1 \"%2\". Windows says: %3")
            .arg(QLatin1String(operation), key, windowsReason(GetLastError())));
}

QString service() {
    return QString::fromLatin1(CredentialManagerSecureStore::serviceName);
}

// Where a value's parts after the first are. Each write has a generation of its own, named with
// its part count in the value's first part, so that a reader never joins parts of two writes. The
// first part's blob holds this header before the value's first bytes, so that one write of one
// field settles both. The parts of the value before stay until the next write, for a reader that
// began with it. Values of earlier versions have no header: their first part is the value's bytes,
// and the others follow as "#2", "#3", and so on.
struct Generation {
    static constexpr qsizetype idBytes = 8;
    static constexpr qsizetype bytes = idBytes + 2;

    QByteArray id;  // empty: the earlier naming; all zero: none
    int parts = 1;

    bool isNone() const { return id == QByteArray(idBytes, '\0'); }

    std::wstring target(const QString& key, int part) const {
        QString name = service() + u'/' + key;
        if (part > 1) {
            name += id.isEmpty()
                        ? QStringLiteral("#%1").arg(part)
                        : QStringLiteral("#%1#%2").arg(QString::fromLatin1(id.toHex())).arg(part);
        }
        return name.toStdWString();
    }

    QByteArray encoded() const {
        return id + static_cast<char>(parts >> 8) + static_cast<char>(parts & 0xFF);
    }
    static Generation decoded(QByteArrayView bytes) {
        return {bytes.first(idBytes).toByteArray(),
                (static_cast<unsigned char>(bytes[idBytes]) << 8) |
                    static_cast<unsigned char>(bytes[idBytes + 1])};
    }
};

struct Header {
    // 0xFF never occurs in UTF-8, so an earlier version's value never starts with it.
    static constexpr char magic[] = "\xFFNZ2";
    static constexpr qsizetype magicBytes = sizeof magic - 1;
    static constexpr qsizetype digestBytes = 32;
    static constexpr qsizetype bytes = magicBytes + 2 * Generation::bytes + digestBytes;
    static_assert(CredentialManagerSecureStore::firstPartBytes ==
                  CredentialManagerSecureStore::partBytes - bytes);

    Generation current;
    Generation previous;
    QByteArray digest;  // SHA-256 of the whole value

    QByteArray encoded() const {
        return QByteArray(magic, magicBytes) + current.encoded() + previous.encoded() + digest;
    }
    // None for a blob of an earlier version.
    static std::optional<Header> decoded(const QByteArray& blob) {
        if (!blob.startsWith(QByteArrayView(magic, magicBytes)) || blob.size() < bytes) {
            return std::nullopt;
        }
        const QByteArrayView fields = QByteArrayView(blob).sliced(magicBytes);
        return Header{Generation::decoded(fields),
                      Generation::decoded(fields.sliced(Generation::bytes)),
                      fields.sliced(2 * Generation::bytes, digestBytes).toByteArray()};
    }
};

// A credential another process deletes while this one reads or writes it is reported gone, and,
// on some systems, as a deleted key.
bool isGone(DWORD error) {
    return error == ERROR_NOT_FOUND || error == ERROR_KEY_DELETED;
}

struct CredentialFree {
    void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

// None when it does not exist.
Credential readCredential(const std::wstring& target, const QString& key) {
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        if (isGone(GetLastError())) {
            return nullptr;
        }
        throw failed("read", key);
    }
    return Credential(found);
}

QByteArray blobOf(const CREDENTIALW& credential) {
    return QByteArray(reinterpret_cast<const char*>(credential.CredentialBlob),
                      static_cast<qsizetype>(credential.CredentialBlobSize));
}

void writeCredential(const std::wstring& target, QByteArrayView bytes, const QString& key) {
    std::wstring name = target;
    std::wstring user = service().toStdWString();
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.isEmpty() ? "" : bytes.data()));
    // Written again when another process deleted the credential while it was being written.
    for (int attempt = 1; !CredWriteW(&credential, 0); ++attempt) {
        if (GetLastError() != ERROR_KEY_DELETED || attempt == 3) {
            throw failed("save", key);
        }
    }
}

// False when there was none.
bool deleteCredential(const std::wstring& target, const QString& key) {
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        return true;
    }
    if (isGone(GetLastError())) {
        return false;
    }
    throw failed("remove", key);
}

// The value's first part: the value's first bytes and, from this version on, its header.
struct Head {
    QByteArray firstPart;
    std::optional<Header> header;
};

// None when the key has no value.
std::optional<Head> readHead(const QString& key) {
    const Credential credential = readCredential(Generation{}.target(key, 1), key);
    if (!credential) {
        return std::nullopt;
    }
    const QByteArray blob = blobOf(*credential);
    std::optional<Header> header = Header::decoded(blob);
    return Head{header ? blob.sliced(Header::bytes) : blob, std::move(header)};
}

// The parts after the first. The earlier naming gives no count: a full part may have a next one.
void deleteLaterParts(const QString& key, const Generation& generation) {
    if (!generation.id.isEmpty()) {
        for (int part = 2; part <= generation.parts; ++part) {
            deleteCredential(generation.target(key, part), key);
        }
        return;
    }
    for (int part = 2; deleteCredential(generation.target(key, part), key); ++part) {
    }
}

// What a value that replaces this one deletes: the parts of the value before it, or the parts of
// a value of an earlier version at once.
Generation replacedBy(const Head& head) {
    return head.header ? head.header->previous : Generation{};
}

// A value of an earlier version, read as it was written.
QByteArray readEarlierParts(const QString& key, QByteArray value) {
    const Generation earlier;
    for (int part = 2; value.size() == (part - 1) * CredentialManagerSecureStore::partBytes;
         ++part) {
        const Credential next = readCredential(earlier.target(key, part), key);
        if (!next) {
            break;
        }
        value.append(blobOf(*next));
    }
    return value;
}

// The value whose parts are all there and add up to the digest its header names; none while other
// processes replace them.
std::optional<QByteArray> readGeneration(const QString& key, const Head& head) {
    QByteArray value = head.firstPart;
    const Generation& generation = head.header->current;
    for (int part = 2; part <= generation.parts; ++part) {
        const Credential next = readCredential(generation.target(key, part), key);
        if (!next) {
            return std::nullopt;
        }
        value.append(blobOf(*next));
    }
    if (QCryptographicHash::hash(value, QCryptographicHash::Sha256) != head.header->digest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QCoro::Task<std::optional<QString>> CredentialManagerSecureStore::read(QString key) {
    // Other processes may replace the parts between the first and the last read; the value is then
    // read again from its first part, which a write writes last.
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        const std::optional<Head> head = readHead(key);
        if (!head) {
            co_return std::nullopt;
        }
        if (!head->header) {
            co_return QString::fromUtf8(readEarlierParts(key, head->firstPart));
        }
        if (const std::optional<QByteArray> value = readGeneration(key, *head)) {
            co_return QString::fromUtf8(*value);
        }
    }
    SetLastError(ERROR_INVALID_DATA);
    throw failed("read", key);
}

QCoro::Task<void> CredentialManagerSecureStore::write(QString key, QString value) {
    const QByteArray bytes = value.toUtf8();
    Header header;
    const quint64 id = QRandomGenerator::system()->generate64();
    header.current.id = QByteArray(reinterpret_cast<const char*>(&id), sizeof id);
    header.current.parts =
        1 +
        static_cast<int>((std::max<qsizetype>(0, bytes.size() - firstPartBytes) + partBytes - 1) /
                         partBytes);
    header.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // The later parts first, under names no other write uses; the first part, which names them,
    // last and at once, so that a reader finds either this value whole or the one before.
    const QByteArrayView all(bytes);
    for (int part = 2; part <= header.current.parts; ++part) {
        const qsizetype offset = firstPartBytes + (part - 2) * partBytes;
        writeCredential(header.current.target(key, part),
                        all.sliced(offset, qMin(partBytes, bytes.size() - offset)), key);
    }
    // The value replaced is the one whose first part is there just before. (Two processes
    // replacing the same value within that moment leave the parts of one of them behind.)
    const std::optional<Head> replaced = readHead(key);
    header.previous = replaced && replaced->header
                          ? replaced->header->current
                          : Generation{QByteArray(Generation::idBytes, '\0')};
    writeCredential(header.current.target(key, 1),
                    header.encoded() + all.first(qMin(firstPartBytes, bytes.size())).toByteArray(),
                    key);
    if (replaced && !replacedBy(*replaced).isNone()) {
        deleteLaterParts(key, replacedBy(*replaced));
    }
    co_return;
}

QCoro::Task<void> CredentialManagerSecureStore::remove(QString key) {
    const std::optional<Head> head = readHead(key);
    if (!head) {
        co_return;
    }
    deleteCredential(Generation{}.target(key, 1), key);
    if (head->header) {
        deleteLaterParts(key, head->header->current);
    }
    if (!replacedBy(*head).isNone()) {
        deleteLaterParts(key, replacedBy(*head));
    }
    co_return;
}

std::shared_ptr<SecureStore> systemSecureStore() {
    static const std::shared_ptr<SecureStore> store =
        std::make_shared<CredentialManagerSecureStore>();
    return store;
}

}  // namespace norvu
