#include "services/auth_crypto.h"

#include "support/event_loop.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace norvu {
namespace {

// The key derivation written out step by step on Qt's HMAC, apart from OpenSSL's PBKDF2.
QByteArray independentProofKey(const QByteArray& password, const QByteArray& salt) {
    QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, password);
    // The four bytes are the big-endian number of the first PBKDF2 block. One SHA-256 block
    // already fills the 32 bytes of the key, so there is no second block.
    hmac.addData(salt + QByteArray::fromHex("00000001"));
    QByteArray u = hmac.result();
    QByteArray t = u;
    // Starts at 2 because the HMAC above was the first round; the bound counts all 120000.
    for (int i = 2; i <= 120000; ++i) {
        // reset() clears the message but keeps the password as the key.
        hmac.reset();
        hmac.addData(u);
        u = hmac.result();
        for (int b = 0; b < t.size(); ++b) {
            t[b] = static_cast<char>(t[b] ^ u[b]);
        }
    }
    return t;
}

TEST(AuthCrypto, Pbkdf2MatchesPublishedVectors) {
    // RFC 7914, section 11.
    EXPECT_EQ(AuthCrypto::pbkdf2HmacSha256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(AuthCrypto::pbkdf2HmacSha256("Password", "NaCl", 80000, 64).toHex(),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(AuthCrypto, ProofAgreesWithAnIndependentComputation) {
    const QString deviceId = QStringLiteral("NC-26TMP-XWF5B-AB2");
    const QString password = QString::fromUtf8("pässwörd");
    const QString nonce(32, u'n');
    const QString sessionId = QStringLiteral("session-1");

    const QByteArray key =
        independentProofKey(password.toUtf8(), ("zazad-urivade/pkey/v3|" + deviceId).toUtf8());
    EXPECT_EQ(AuthCrypto::pbkdf2(password.toUtf8(), ("zazad-urivade/pkey/v3|" + deviceId).toUtf8()),
              key);
    const QByteArray expected = QMessageAuthenticationCode::hash((sessionId + "|" + nonce).toUtf8(),
                                                                 key, QCryptographicHash::Sha256)
                                    .toHex();
    EXPECT_EQ(AuthCrypto::createProofSync(deviceId, nonce, password, sessionId), expected);
    // The same value from a third implementation, so a shared mistake in the two above shows.
    EXPECT_EQ(expected, "5dd527f812c8bcd6522c557515245e96ae195a97ff866ed9f71de1f8e5be99dd");
}

TEST(AuthCrypto, EveryInputAndTheirOrderChangeTheProof) {
    const QString base = AuthCrypto::createProofSync("NC-A", "nonce", "password", "session");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(base).hasMatch());
    EXPECT_EQ(AuthCrypto::createProofSync("NC-A", "nonce", "password", "session"), base);
    // The last variant swaps nonce and session id, so the authenticated text is "nonce|session"
    // instead of "session|nonce".
    const QString variants[] = {
        AuthCrypto::createProofSync("NC-B", "nonce", "password", "session"),
        AuthCrypto::createProofSync("NC-A", "nonce2", "password", "session"),
        AuthCrypto::createProofSync("NC-A", "nonce", "password2", "session"),
        AuthCrypto::createProofSync("NC-A", "nonce", "password", "session2"),
        AuthCrypto::createProofSync("NC-A", "session", "password", "nonce"),
    };
    for (const QString& variant : variants) {
        EXPECT_NE(variant, base);
    }
}

TEST(AuthCrypto, AKeyDerivedAheadGivesTheSameProofForEveryChallenge) {
    ProofKeyFuture pending = AuthCrypto::deriveKey("NC-A", "password");
    pending.waitForFinished();
    const std::shared_ptr<const ProofKey> key = pending.result();
    EXPECT_EQ(key->deviceId(), "NC-A");
    for (const QString& nonce : {QStringLiteral("nonce"), QStringLiteral("nonce2")}) {
        EXPECT_EQ(key->proof(nonce, "session"),
                  AuthCrypto::createProofSync("NC-A", nonce, "password", "session"));
    }
}

}  // namespace
}  // namespace norvu
