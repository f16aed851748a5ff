/*
 * Checks how a program start is recognized as a viewer start and how its settings travel in
 * environment variables. tryParse returns nothing when the flag is missing; with the flag it
 * either returns a complete request or throws a FormatError for the first rule broken.
 * toChildEnvironment is the way back: what it writes, tryParse must read as an equal request. Most
 * tests begin with validEnvironment() and change one or two variables, so that a result can be
 * traced to that change.
 */
#include "models/viewer_launch_request.h"

#include "base/failures.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

using Environment = ViewerLaunchRequest::Environment;

const QStringList viewerArguments{"norvu_zedezar", "--norvu-viewer-window"};

// Holds just what a viewer start needs. Name, single broker address and saved-credential flag are
// left out, so these can be absent.
Environment validEnvironment() {
    return {
        {"NORVU_ZEDEZAR_VIEWER_TARGET_ID", "NC-ABCDE-FGHJK-LMN"},
        {"NORVU_ZEDEZAR_VIEWER_BROKER_URLS", "ws://127.0.0.1:8787/ws"},
        {"NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", "secret"},
    };
}

// The message a viewer start fails with, or "ok".
QString outcome(const Environment& environment) {
    try {
        // "main" means that the flag was not recognized; no case expects it, so it shows up as a
        // failure.
        return ViewerLaunchRequest::tryParse(viewerArguments, environment) ? "ok" : "main";
    } catch (const FormatError& error) {
        return error.message();
    }
}

// The environment is passed by value, so the caller's copy stays as it is and calls can be nested
// to change several variables.
Environment with(Environment environment, const QString& name, const QString& value) {
    environment.insert(name, value);
    return environment;
}

Environment without(Environment environment, const QString& name) {
    environment.remove(name);
    return environment;
}

QString brokers(int count) {
    QStringList urls;
    for (int i = 0; i < count; ++i) {
        // Ports count up from 9000, so all addresses differ and the first can be repeated on
        // purpose.
        urls << QStringLiteral("ws://127.0.0.1:%1/ws").arg(9000 + i);
    }
    return urls.join(',');
}

TEST(ViewerLaunchRequest, WithoutTheFlagItIsAMainStart) {
    EXPECT_FALSE(ViewerLaunchRequest::tryParse({"norvu_zedezar"}, validEnvironment()));
    // Only the exact flag counts: an added value or a single dash makes it a main start, even with
    // a valid environment.
    EXPECT_FALSE(ViewerLaunchRequest::tryParse({"--norvu-viewer-window=1", "-norvu-viewer-window"},
                                               validEnvironment()));
    EXPECT_FALSE(ViewerLaunchRequest::tryParse({}, {}));
}

TEST(ViewerLaunchRequest, ChecksEachRuleInOrder) {
    const QString target = "NORVU_ZEDEZAR_VIEWER_TARGET_ID";
    const QString urls = "NORVU_ZEDEZAR_VIEWER_BROKER_URLS";
    const QString url = "NORVU_ZEDEZAR_VIEWER_BROKER_URL";
    const QString name = "NORVU_ZEDEZAR_VIEWER_NAME";
    const QString saved = "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL";
    const QString password = "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD";
    const QString badTarget = "The viewer target device ID is invalid.";
    // An empty list, an http address and too many brokers all end in this one sentence; the more
    // exact messages of the endpoint parser do not come through.
    const QString badBroker = "The viewer broker address is invalid.";
    const QString badName = "The viewer device name is invalid.";
    const QString noCredential = "The viewer credential is unavailable.";
    const QString badCredential = "The viewer credential is invalid.";
    const Environment valid = validEnvironment();
    struct Case {
        const char* what;
        Environment environment;
        QString expected;
    };
    // The target is checked first, so a bad target hides an empty broker list. The list takes
    // precedence over the single address as soon as it is set: empty, it fails even beside a valid
    // single one. Limits apply after tidying: nine brokers with one repeat count as eight, and a
    // name of 80 characters may have blanks around it. The saved flag must be exactly "1". A
    // password that is too long fails even if a saved credential could be used.
    const Case cases[] = {
        {"valid", valid, "ok"},
        {"lower-case target with blanks", with(valid, target, "  nc-abcde-fghjk-lmn \n"), "ok"},
        {"no target", without(valid, target), badTarget},
        {"target with O", with(valid, target, "NC-ABCDO-FGHJK-LMN"), badTarget},
        {"target with 1", with(valid, target, "NC-ABCD1-FGHJK-LMN"), badTarget},
        {"short group", with(valid, target, "NC-ABCD-FGHJKL-LMN"), badTarget},
        {"no dashes", with(valid, target, "NCABCDEFGHJKLMN"), badTarget},
        {"target and everything else bad", with(with(valid, target, "x"), urls, ""), badTarget},
        {"broker list empty though single set",
         with(with(valid, urls, ""), url, "ws://127.0.0.1:1/ws"), badBroker},
        {"single broker when list absent", with(without(valid, urls), url, "ws://127.0.0.1:1/ws"),
         "ok"},
        {"no broker at all", without(valid, urls), badBroker},
        {"http broker", with(valid, urls, "http://127.0.0.1/ws"), badBroker},
        {"eight brokers", with(valid, urls, brokers(8)), "ok"},
        {"nine brokers", with(valid, urls, brokers(9)), badBroker},
        {"nine with a repeat", with(valid, urls, brokers(8) + ",ws://127.0.0.1:9000/ws"), "ok"},
        {"name of 80", with(valid, name, QString(80, u'n')), "ok"},
        {"name of 81", with(valid, name, QString(81, u'n')), badName},
        {"padded name of 80", with(valid, name, "  " + QString(80, u'n') + "  "), "ok"},
        {"no password, saved off", without(valid, password), noCredential},
        {"empty password", with(valid, password, ""), noCredential},
        {"saved credential only", with(without(valid, password), saved, "1"), "ok"},
        {"saved flag 'true'", with(without(valid, password), saved, "true"), noCredential},
        {"saved flag ' 1'", with(without(valid, password), saved, " 1"), noCredential},
        {"saved flag 'yes'", with(without(valid, password), saved, "yes"), noCredential},
        {"password of 512", with(valid, password, QString(512, u'p')), "ok"},
        {"password of 513", with(valid, password, QString(513, u'p')), badCredential},
        {"huge target", with(valid, target, QString(1 << 20, u'N')), badTarget},
        {"target with a replacement character",
         with(valid, target, QString::fromUtf16(u"NC-ABCDE-FGHJK-LM\uFFFD")), badTarget},
        {"target with a lone surrogate",
         with(valid, target, QStringLiteral("NC-ABCDE-FGHJK-LM") + QChar(0xD800)), badTarget},
        {"huge broker list", with(valid, urls, "ws://" + QString(1 << 20, u'h') + "/ws"),
         badBroker},
        {"huge name", with(valid, name, QString(1 << 20, u'n')), badName},
        {"name with a lone surrogate", with(valid, name, QString(QChar(0xDC00))), "ok"},
        {"huge password", with(valid, password, QString(1 << 20, u'p')), badCredential},
        {"password of 513 with saved", with(with(valid, password, QString(513, u'p')), saved, "1"),
         badCredential},
    };
    for (const Case& c : cases) {
        // The label identifies the case in a failure message, since some values are a million
        // characters long.
        EXPECT_EQ(outcome(c.environment), c.expected) << c.what;
    }
}

TEST(ViewerLaunchRequest, KeepsWhatTheChildNeeds) {
    Environment environment = validEnvironment();
    environment.insert("NORVU_ZEDEZAR_VIEWER_TARGET_ID", " nc-abcde-fghjk-lmn ");
    // A name of blanks counts as no name, and the target ID takes its place.
    environment.insert("NORVU_ZEDEZAR_VIEWER_NAME", "   ");
    // Five pieces leave two endpoints: the third repeats the first once its scheme is lower-cased,
    // and the last two are empty. The first becomes the broker in use, the rest the standby ones.
    environment.insert("NORVU_ZEDEZAR_VIEWER_BROKER_URLS",
                       " WS://127.0.0.1:1/ws , ws://127.0.0.1:2/ws,ws://127.0.0.1:1/ws,, ");
    // Unlike the other values the password is not trimmed, because blanks can belong to it.
    environment.insert("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", "  spaced pass  ");
    const auto request = ViewerLaunchRequest::tryParse(viewerArguments, environment);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->targetId(), "NC-ABCDE-FGHJK-LMN");
    EXPECT_EQ(request->targetName(), "NC-ABCDE-FGHJK-LMN");
    EXPECT_EQ(request->brokerUrl(), "ws://127.0.0.1:1/ws");
    EXPECT_EQ(request->standbyBrokerUrls(), QStringList{"ws://127.0.0.1:2/ws"});
    EXPECT_EQ(request->brokerUrls(), (QStringList{"ws://127.0.0.1:1/ws", "ws://127.0.0.1:2/ws"}));
    EXPECT_EQ(request->transientPassword(), "  spaced pass  ");
    EXPECT_FALSE(request->useSavedCredential());
}

TEST(ViewerLaunchRequest, ChildEnvironmentRoundTrips) {
    // The first password contains a comma and an equals sign, which separate brokers and
    // environment entries elsewhere and must survive here. The second request has no password, so
    // it is accepted only through its saved credential.
    const ViewerLaunchRequest requests[] = {
        {"NC-ABCDE-FGHJK-LMN",
         "Office PC",
         "ws://127.0.0.1:1/ws",
         {"wss://127.0.0.1:2/ws", "ws://127.0.0.1:3/ws"},
         true,
         QString::fromUtf8("p\"ä\\ss,=")},
        {"NC-ZECHM-N745S-XF4", "NC-ZECHM-N745S-XF4", "ws://127.0.0.1:1/ws", {}, true, std::nullopt},
    };
    for (const ViewerLaunchRequest& request : requests) {
        // The result is a sequence of pairs. The keys are collected in that sequence for the
        // comparison, while tryParse needs them as an Environment.
        const auto ordered = request.toChildEnvironment();
        Environment environment;
        QStringList keys;
        for (const auto& [key, value] : ordered) {
            environment.insert(key, value);
            keys << key;
        }
        // Both broker variables are written, although tryParse prefers the list; the standby
        // brokers can come back only from there.
        QStringList expectedKeys{"NORVU_ZEDEZAR_VIEWER_TARGET_ID", "NORVU_ZEDEZAR_VIEWER_NAME",
                                 "NORVU_ZEDEZAR_VIEWER_BROKER_URL",
                                 "NORVU_ZEDEZAR_VIEWER_BROKER_URLS",
                                 "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"};
        // Without a password the variable must be left out, not set to an empty text.
        if (request.transientPassword()) {
            expectedKeys << "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD";
        }
        EXPECT_EQ(keys, expectedKeys);
        EXPECT_EQ(ViewerLaunchRequest::tryParse(viewerArguments, environment), request);
    }
}

}  // namespace
}  // namespace norvu
