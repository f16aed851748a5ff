// ICE server URLs in webrtcbin's form. The input, cut at zero bytes, is a URL, a user name and a
// credential. The entry is refused with ArgumentError or converted; a converted TURN URI carries
// the user name and credential percent-encoded, so that nothing in them can end the user
// information early, and decoding the escapes gives them back byte for byte. (Not as QUrl decodes:
// it gives some noncharacters, such as U+7FFFF, back otherwise, and webrtcbin does not use it.)
#include "base/failures.h"
#include "fuzz_check.h"
#include "platform/gst_ice_servers.h"

namespace {

// Unreserved characters and escapes only: nothing a URI parser reads as a delimiter.
bool isEncoded(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'%';
    });
}

QString decoded(QStringView text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    const QList<QByteArrayView> fields = fuzz::fields(fuzz::bytes(data, size), '\0');
    const auto field = [&](qsizetype i) {
        return i < fields.size() ? fuzz::text(fields[i]) : QString();
    };
    const QString url = field(0);
    const QString username = field(1);
    const QString credential = field(2);
    GstIceServers servers;
    try {
        servers = gstIceServers({IceServer({url}, username, credential)});
    } catch (const ArgumentError&) {
        return 0;
    }
    FUZZ_CHECK(servers.turnServers.size() + (servers.stunServer ? 1 : 0) == 1);
    for (const QString& uri : servers.turnServers) {
        const qsizetype start = uri.indexOf(QStringLiteral("://")) + 3;
        const qsizetype at = uri.indexOf(u'@');
        FUZZ_CHECK(start > 3 && at > start);
        const QStringView userInfo = QStringView(uri).sliced(start, at - start);
        const qsizetype colon = userInfo.indexOf(u':');
        FUZZ_CHECK(colon > 0);
        const QStringView user = userInfo.first(colon);
        const QStringView secret = userInfo.sliced(colon + 1);
        FUZZ_CHECK(isEncoded(user) && isEncoded(secret));
        FUZZ_CHECK(decoded(user) == username);
        FUZZ_CHECK(decoded(secret) == credential);
    }
    return 0;
}
