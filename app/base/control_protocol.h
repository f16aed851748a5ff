// The control messages that travel as JSON text on the session's data channel: the encoders the
// viewer uses for its commands and the strict decoder for whatever the other side sends. Holds no
// state; an incoming message that breaks any rule decodes to none so that its caller can drop it.
#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace norvu {

class ControlProtocol {
  public:
    // The data channel the viewer opens for these messages.
    static constexpr QLatin1StringView channelLabel{"norvu-control-v1"};
    static constexpr int protocolVersion = 1;
    static constexpr qsizetype maxMessageBytes = 24576;
    static constexpr qsizetype maxPasteTextBytes = 8192;
    static constexpr int minSwipeDurationMs = 80;
    static constexpr int maxSwipeDurationMs = 3000;

    ControlProtocol() = delete;

    // What a "hello" announces. Immutable.
    struct Hello {
        const bool enabled;      // remote control
        const bool offersPaste;  // "pasteText" among the capabilities
    };
    // The answer to a "pasteText". Immutable.
    struct PasteResult {
        const qint64 sequence;
        const bool accepted;
    };

    // The announcement, every command listed; this program sends it with remote control
    // disabled.
    static QString hello(bool enabled = false);
    static QString pasteResult(qint64 sequence, bool accepted);
    // A "tap", or a "longPress" when longPress is true. Writes its arguments unchecked, except
    // that a coordinate JSON cannot hold (NaN, infinity) throws FormatError, as in swipe.
    static QString tap(qint64 sequence, double x, double y, bool longPress);
    // A "swipe"; durationMs is clamped to minSwipeDurationMs..maxSwipeDurationMs.
    static QString swipe(qint64 sequence, double x1, double y1, double x2, double y2,
                         int durationMs);
    // A "global" system action ("back", "home", "recents"). Writes its arguments unchecked.
    static QString global(const QString& action, qint64 sequence);
    // A "pasteText". Throws ArgumentError for a sequence below 1, text that validPasteText
    // refuses, or a message that would exceed maxMessageBytes.
    static QString pasteText(qint64 sequence, const QString& text);

    // The message as parsed when it keeps every rule of its type, otherwise none. Never throws.
    static std::optional<QCborMap> decode(const QString& text);
    // What a decoded message says when it is of that type, otherwise none.
    static std::optional<Hello> helloOf(const QCborMap& message);
    static std::optional<PasteResult> pasteResultOf(const QCborMap& message);

    // True when every key of the object is a text among allowedKeys.
    static bool hasOnlyKeys(const QCborMap& object, std::initializer_list<QStringView> allowedKeys);
    // A finite number, integer or floating point, from 0 to 1 inclusive.
    static bool validCoordinate(const QCborValue& value);
    // The object's "seq" is an integer (written without fraction or exponent) above 0.
    static bool validSequence(const QCborMap& object);
    // The text's UTF-8 encoding is at most maxMessageBytes.
    static bool withinMessageLimit(QStringView text);
    // A non-empty text without control characters other than tab, line feed and carriage return,
    // at most maxPasteTextBytes in UTF-8.
    static bool validPasteText(const QCborValue& value);
};

}  // namespace norvu
