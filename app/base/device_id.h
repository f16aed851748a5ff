// The ID other devices know a device by: "NC-" and thirteen symbols of a 32-symbol alphabet, in
// groups of five, five and three. Every rule of that format lives here, so the generator, the
// address book, the launch request and the outbound request cannot drift apart.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace norvu {

class DeviceId {
  public:
    // Upper-case letters without I and O, digits 2 to 9: no pair a reader confuses.
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr int symbolCount = 13;

    // The ID of thirteen alphabet symbols, grouped. Throws ArgumentError for anything else.
    static DeviceId fromSymbols(const QString& symbols);
    // A typed ID in its normal form: spaces and dashes dropped, upper case, "NC" added when
    // missing. Throws ArgumentError "deviceId" with the user's sentence for anything else.
    static DeviceId normalize(const QString& text);

    // The strict format, over the alphabet only.
    static const QRegularExpression& pattern();
    // Looser than the generated format: any letter, so a mistyped ID still reaches the broker,
    // which answers for the device.
    static const QRegularExpression& looseQueryPattern();

    const QString& text() const noexcept { return _text; }
    bool operator==(const DeviceId&) const = default;

  private:
    explicit DeviceId(QString text) : _text(std::move(text)) {}

    QString _text;
};

}  // namespace norvu
