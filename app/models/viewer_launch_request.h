// What a viewer window process is started with: the remote device, its name, the brokers to try
// and where the password comes from. It crosses the process boundary as environment variables.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace norvu {

class ViewerLaunchRequest {
  public:
    static constexpr auto viewerWindowFlag = "--norvu-viewer-window";
    static constexpr auto targetIdVariable = "NORVU_ZEDEZAR_VIEWER_TARGET_ID";
    static constexpr auto nameVariable = "NORVU_ZEDEZAR_VIEWER_NAME";
    static constexpr auto brokerUrlVariable = "NORVU_ZEDEZAR_VIEWER_BROKER_URL";
    static constexpr auto brokerUrlsVariable = "NORVU_ZEDEZAR_VIEWER_BROKER_URLS";
    static constexpr auto useSavedCredentialVariable = "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL";
    static constexpr auto transientPasswordVariable = "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD";
    static constexpr int maxNameLength = 80;
    static constexpr int maxPasswordLength = 512;

    using Environment = QMap<QString, QString>;
    using OrderedEnvironment = QList<std::pair<QString, QString>>;

    ViewerLaunchRequest(QString targetId, QString targetName, QString brokerUrl,
                        QStringList standbyBrokerUrls, bool useSavedCredential,
                        std::optional<QString> transientPassword);

    // None for a main start (no viewer flag among the arguments); throws FormatError with the
    // sentence to show when the flag is there but the request is not valid.
    static std::optional<ViewerLaunchRequest> tryParse(const QStringList& arguments,
                                                       const Environment& environment);

    // The child's variables, in a fixed order; the password only when there is one.
    OrderedEnvironment toChildEnvironment() const;

    const QString& targetId() const { return _targetId; }
    const QString& targetName() const { return _targetName; }
    const QString& brokerUrl() const { return _brokerUrl; }
    const QStringList& standbyBrokerUrls() const { return _standbyBrokerUrls; }
    bool useSavedCredential() const { return _useSavedCredential; }
    const std::optional<QString>& transientPassword() const { return _transientPassword; }
    // The preferred broker first, then the standby ones.
    QStringList brokerUrls() const;

    bool operator==(const ViewerLaunchRequest&) const = default;

  private:
    QString _targetId;
    QString _targetName;
    QString _brokerUrl;
    QStringList _standbyBrokerUrls;
    bool _useSavedCredential;
    std::optional<QString> _transientPassword;
};

}  // namespace norvu
