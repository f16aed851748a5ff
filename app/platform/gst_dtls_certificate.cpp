#include "platform/gst_dtls_certificate.h"

#include "platform/gst_runtime.h"

#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace norvu::gst {

namespace {

template <auto free>
struct Freer {
    template <typename T>
    void operator()(T* object) const {
        free(object);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Freer<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO_free>>;

constexpr long kValidSeconds = 30L * 24 * 60 * 60;

struct Certificate {
    QByteArray pem;
    QString fingerprint;  // "AB:CD:…", SHA-256 of the certificate
};

// Empty when OpenSSL fails; GStreamer's own certificate is used then.
Certificate makeCertificate() {
    const KeyPtr key(EVP_EC_gen("P-256"));
    const CertificatePtr certificate(X509_new());
    const BioPtr pem(BIO_new(BIO_s_mem()));
    if (!key || !certificate || !pem) {
        return {};
    }
    X509* const x509 = certificate.get();
    X509_NAME* const name = X509_get_subject_name(x509);
    // A random serial: peers that cache certificates by issuer and serial never meet two alike.
    const std::unique_ptr<BIGNUM, Freer<BN_free>> serial(BN_new());
    const bool made =
        X509_set_version(x509, 2) == 1 && serial && BN_rand(serial.get(), 63, 0, 0) == 1 &&
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509)) != nullptr &&
        X509_gmtime_adj(X509_getm_notBefore(x509), -24L * 60 * 60) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(x509), kValidSeconds) != nullptr &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Norvu Zedezar"), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(x509, name) == 1 && X509_set_pubkey(x509, key.get()) == 1 &&
        X509_sign(x509, key.get(), EVP_sha256()) > 0 && PEM_write_bio_X509(pem.get(), x509) == 1 &&
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (!made || X509_digest(x509, EVP_sha256(), digest, &digestSize) != 1) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    return {QByteArray(data, static_cast<qsizetype>(size)),
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest),
                                           static_cast<qsizetype>(digestSize))
                                    .toHex(':')
                                    .toUpper())};
}

const Certificate& certificate() {
    static const Certificate made = makeCertificate();
    return made;
}

bool isDtlsReceiver(GstElement* element) {
    GstElementFactory* const factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "dtlssrtpdec") == 0;
}

void setCertificate(GstElement* receiver) {
    const QByteArray& pem = dtlsCertificatePem();
    if (!pem.isEmpty()) {
        g_object_set(receiver, "pem", pem.constData(), nullptr);
    }
}

}  // namespace

const QByteArray& dtlsCertificatePem() {
    return certificate().pem;
}

QString withDtlsFingerprint(const QString& sdp) {
    if (certificate().pem.isEmpty()) {
        return sdp;
    }
    static const QRegularExpression line(QStringLiteral("^a=fingerprint:[^\r\n]*"),
                                         QRegularExpression::MultilineOption);
    QString corrected = sdp;
    return corrected.replace(line,
                             QStringLiteral("a=fingerprint:sha-256 ") + certificate().fingerprint);
}

void useDtlsCertificate(GstElement* added) {
    if (isDtlsReceiver(added)) {
        setCertificate(added);
    }
    if (!GST_IS_BIN(added)) {
        return;
    }
    // A transport's receiving bin arrives whole, its DTLS receiver already inside.
    GstIterator* const children = gst_bin_iterate_recurse(GST_BIN(added));
    GValue child = G_VALUE_INIT;
    while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
        auto* const element = GST_ELEMENT(g_value_get_object(&child));
        if (isDtlsReceiver(element)) {
            setCertificate(element);
        }
        g_value_reset(&child);
    }
    g_value_unset(&child);
    gst_iterator_free(children);
}

void prepareDtls() {
    ensureInitialized();
    static std::once_flag once;
    std::call_once(once, [] {
        // GStreamer keeps a certificate's DTLS state only while an element uses it: this one,
        // never freed, spares each session making it again.
        if (GstElement* const keeper = gst_element_factory_make("dtlsdec", nullptr)) {
            gst_object_ref_sink(keeper);
            setCertificate(keeper);
        }
    });
}

}  // namespace norvu::gst
