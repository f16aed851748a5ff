// The broker's log, as the norvu_broker program writes it on standard error, over a whole session
// with relay credentials: the events are there, and nothing a client sent or was handed in
// confidence is.
#include "broker_test_support.h"

#include <QCborArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace norvu::broker {
namespace {

using test::BrokerProcess;
using test::message;
using test::TestClient;
using test::waitUntil;

const QString hostId = QStringLiteral("NC-LOGHA-AAAAA-AAA");
const QString viewerId = QStringLiteral("NC-LOGVA-AAAAA-AAA");

QString text(const QCborMap& map) {
    return QString::fromUtf8(encodeJson(map));
}

// The user name and credential of the first relay entry of a "registered" or "ice.config".
QStringList turnCredentialsIn(const QCborMap& reply) {
    // A missing server or key gives an empty string here rather than an error; the check for empty
    // secrets at the end of the test catches that.
    const QCborMap server = reply.value(QStringLiteral("iceServers")).toArray().at(0).toMap();
    return {server.value(QStringLiteral("username")).toString(),
            server.value(QStringLiteral("credential")).toString()};
}

TEST(BrokerLogTest, LogsTheEventsButNoBodyProofNonceOrCredential) {
    QTemporaryDir dir;
    const QByteArray secret = "turn-secret-marker-5d1e";
    {
        // The block closes the file, and so writes it out, before the broker is started and reads
        // it.
        QFile file(dir.filePath("secret"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The line break belongs to the file, not to the secret, so the log is searched for the
        // text without it.
        file.write(secret + "\n");
    }
    BrokerProcess broker({"--listen", "127.0.0.1:0", "--turn-urls", "turn:127.0.0.1:3478",
                          "--turn-secret-file", dir.filePath("secret")});
    const QUrl url = broker.waitForUrl();
    ASSERT_TRUE(url.isValid());

    // Everything the log must not hold; each is a text nothing else in the log could contain.
    QStringList secrets = {QString::fromLatin1(secret)};
    // The host's client is created before the viewer's: the events expected at the end call the
    // host connection 1 and the viewer connection 2.
    auto host = std::make_unique<TestClient>(url);
    auto viewer = std::make_unique<TestClient>(url);
    const QCborMap hostRegistered = host->registerAs(hostId, "host");
    ASSERT_EQ(hostRegistered.value(QStringLiteral("type")).toString(), "registered");
    // Credentials are gathered from every reply that carries them, both registrations and the
    // refresh, since each may hold different ones.
    secrets += turnCredentialsIn(hostRegistered);
    const QCborMap viewerRegistered = viewer->registerAs(viewerId, "viewer");
    ASSERT_EQ(viewerRegistered.value(QStringLiteral("type")).toString(), "registered");
    secrets += turnCredentialsIn(viewerRegistered);
    viewer->send(message({{"type", "ice.refresh"}}));
    const QCborMap refreshed = viewer->next();
    ASSERT_EQ(refreshed.value(QStringLiteral("type")).toString(), "ice.config");
    secrets += turnCredentialsIn(refreshed);

    viewer->send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    // The viewer's first answer to the request already carries the session ID, which all later
    // steps need.
    const QString sessionId = viewer->next().value(QStringLiteral("sessionId")).toString();
    ASSERT_FALSE(sessionId.isEmpty());
    // The host's notice of the request is taken out of the way; otherwise the first step that the
    // host receives would read it instead of the relayed message.
    host->next();

    const QString nonce = QStringLiteral("nonce-marker-0a17");
    const QString proof = QStringLiteral("proof-marker-b442");
    const QString resultNote = QStringLiteral("result-marker-c9e0");
    const QString offerSdp =
        QStringLiteral("v=0\r\no=- offer-sdp-marker-31f8 2 IN IP4 0.0.0.0\r\n");
    const QString answerSdp =
        QStringLiteral("v=0\r\no=- answer-sdp-marker-7c55 2 IN IP4 0.0.0.0\r\n");
    const QString candidate =
        QStringLiteral("candidate:1 1 udp 2122260223 198.51.100.23 5000 typ host marker-e2b9");
    const QString badBody = QStringLiteral("refused-body-marker-44d0");
    // Of the descriptions and the candidate only distinctive parts are searched for. The whole
    // text would be missed if the log held just a fragment or wrote the line breaks differently; a
    // marker is found either way. The candidate's address counts as confidential on its own.
    secrets += {nonce,
                proof,
                resultNote,
                QStringLiteral("offer-sdp-marker-31f8"),
                QStringLiteral("answer-sdp-marker-7c55"),
                QStringLiteral("198.51.100.23"),
                QStringLiteral("marker-e2b9"),
                badBody};
    // One message of the session and the side that sends it; the other side has to receive it.
    struct Step {
        bool fromViewer;
        QCborMap sent;
    };
    // A whole session in its natural order: challenge, proof and result first, then offer, answer
    // and candidate. Each carries a marker in its body, so each kind of relayed message has its
    // chance to leak into the log.
    const std::vector<Step> steps = {
        {false, message({{"type", "auth.challenge"}, {"nonce", nonce}, {"sessionId", sessionId}})},
        {true, message({{"type", "auth.proof"}, {"proof", proof}, {"sessionId", sessionId}})},
        {false, message({{"type", "auth.result"},
                         {"accepted", true},
                         {"note", resultNote},
                         {"sessionId", sessionId}})},
        {true, message({{"type", "webrtc.offer"}, {"sdp", offerSdp}, {"sessionId", sessionId}})},
        {false, message({{"type", "webrtc.answer"}, {"sdp", answerSdp}, {"sessionId", sessionId}})},
        {true,
         message({{"type", "webrtc.ice"},
                  {"candidate",
                   message({{"candidate", candidate}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}})},
                  {"sessionId", sessionId}})},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(text(step.sent).toStdString());
        TestClient& sender = step.fromViewer ? *viewer : *host;
        TestClient& receiver = step.fromViewer ? *host : *viewer;
        sender.send(step.sent);
        const QString relayed = receiver.nextText();
        // Receiving each message before sending the next keeps the steps in order and proves that
        // the broker really handled the marked body, without which its absence from the log would
        // mean nothing.
        EXPECT_TRUE(relayed.contains(step.sent.value(QStringLiteral("type")).toString()))
            << relayed.toStdString();
    }
    // Refused messages are not logged with their bodies either.
    host->sendText(QStringLiteral("{\"type\":\"zedezar.surprise\",\"body\":\"%1\"}").arg(badBody));
    EXPECT_EQ(host->next().value(QStringLiteral("code")).toString(), "unknown_type");
    // This fails earlier than the message above, in the parsing itself, where an error text might
    // quote the input. The host's connection survives both refusals.
    host->sendText(QStringLiteral("not json %1").arg(badBody));
    EXPECT_EQ(host->next().value(QStringLiteral("code")).toString(), "bad_message");
    // Valid in form and type but for a session that does not exist, so the refusal comes from the
    // session lookup.
    viewer->send(message({{"type", "webrtc.offer"}, {"sdp", badBody}, {"sessionId", "unknown"}}));
    EXPECT_EQ(viewer->next().value(QStringLiteral("code")).toString(), "unknown_session");

    viewer->send(message({{"type", "session.end"}, {"sessionId", sessionId}}));
    EXPECT_EQ(host->next().value(QStringLiteral("type")).toString(), "session.ended");
    viewer->socket().close();
    ASSERT_TRUE(viewer->waitForClose());
    // The viewer's close must be in the log before the broker is told to stop, so that it is
    // recorded as an ordinary close and not as part of the shutdown.
    ASSERT_TRUE(waitUntil([&] { return broker.errorOutput().contains("closed (close code"); }));
    // SIGTERM asks for an orderly end: the host's connection is closed, the events of the shutdown
    // are logged and the exit code is 0. A kill would cut the log short.
    ASSERT_EQ(::kill(static_cast<pid_t>(broker.process().processId()), SIGTERM), 0);
    ASSERT_TRUE(host->waitForClose());
    ASSERT_EQ(broker.waitForExit(), 0);

    // Read only after the exit, when no more lines can follow, so the search covers the shutdown
    // too.
    const QString log = QString::fromUtf8(broker.errorOutput());
    for (const QString& unwanted : secrets) {
        // An empty text is contained in every log. Stopping here shows that a credential was never
        // received, instead of reporting a leak.
        ASSERT_FALSE(unwanted.isEmpty());
        EXPECT_FALSE(log.contains(unwanted)) << unwanted.toStdString();
    }
    // These show that the log was really written; an empty one would pass the search for secrets.
    // Device and session IDs are allowed in it. Each event is looked for anywhere in the log, so
    // their order is not checked.
    const QStringList expectedEvents = {
        QStringLiteral("listening on ws://127.0.0.1:"),
        QStringLiteral("connection 1 opened from 127.0.0.1"),
        QStringLiteral("connection 2 opened from 127.0.0.1"),
        QStringLiteral("connection 1: registered %1 as host").arg(hostId),
        QStringLiteral("connection 2: registered %1 as viewer").arg(viewerId),
        QStringLiteral("session %1 started: %2 (connection 2) to %3 (connection 1)")
            .arg(sessionId, viewerId, hostId),
        QStringLiteral("session %1 ended by %2").arg(sessionId, viewerId),
        QStringLiteral("connection 2 closed"),
        QStringLiteral("shutting down"),
        QStringLiteral("connection 1 closed"),
    };
    for (const QString& event : expectedEvents) {
        EXPECT_TRUE(log.contains(event)) << event.toStdString();
    }
}

}  // namespace
}  // namespace norvu::broker
