// The certificate that every DTLS transport of this process presents: ECDSA P-256, as browsers
// use, made in about a millisecond, where GStreamer's own RSA-2048 takes 40 to 300 ms.
#pragma once

#include <QByteArray>
#include <QString>

#include <gst/gst.h>

namespace norvu::gst {

// The certificate and its private key in PEM, made once per process; empty when OpenSSL could
// not make it, and GStreamer's own certificate is used instead.
const QByteArray& dtlsCertificatePem();

// The session description with the certificate's true fingerprint. GStreamer hashes the whole PEM
// it was given, private key included, for the fingerprint that it writes.
QString withDtlsFingerprint(const QString& sdp);

// Gives the certificate to the DTLS receivers in an element just added to a pipeline: the element
// itself, or those inside it when it is a bin.
void useDtlsCertificate(GstElement* added);

// GStreamer still makes its RSA certificate in the first DTLS element of a process, whichever
// certificate that element is then given: made here, ahead of the first connection, with the
// state for this process's own certificate, which then lasts as long as the process.
void prepareDtls();

}  // namespace norvu::gst
