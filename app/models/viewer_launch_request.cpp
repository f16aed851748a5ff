#include "models/viewer_launch_request.h"

#include "base/device_id.h"
#include "base/failures.h"
#include "models/broker_endpoint_configuration.h"

namespace norvu {
namespace {

// An unset variable reads as an empty string, so callers cannot tell it from an empty one.
QString variable(const ViewerLaunchRequest::Environment& environment, const char* name) {
    return environment.value(QString::fromLatin1(name));
}

QStringList parseBrokers(const ViewerLaunchRequest::Environment& environment) {
    // The single-address variable is read only when the list variable is absent, not when empty.
    const QString urlsName = QString::fromLatin1(ViewerLaunchRequest::brokerUrlsVariable);
    const QString text = environment.contains(urlsName)
                             ? environment.value(urlsName)
                             : variable(environment, ViewerLaunchRequest::brokerUrlVariable);
    try {
        return parseBrokerEndpoints(text.trimmed());
    } catch (const FormatError&) {
        // Replaces the parser's detailed messages, including those for an empty list or too many
        // endpoints, with one sentence about the viewer.
        throw FormatError(QStringLiteral("The viewer broker address is invalid."));
    }
}

}  // namespace

ViewerLaunchRequest::ViewerLaunchRequest(QString targetId, QString targetName, QString brokerUrl,
                                         QStringList standbyBrokerUrls, bool useSavedCredential,
                                         std::optional<QString> transientPassword)
    : _targetId(std::move(targetId)),
      _targetName(std::move(targetName)),
      _brokerUrl(std::move(brokerUrl)),
      _standbyBrokerUrls(std::move(standbyBrokerUrls)),
      _useSavedCredential(useSavedCredential),
      _transientPassword(std::move(transientPassword)) {}

std::optional<ViewerLaunchRequest> ViewerLaunchRequest::tryParse(const QStringList& arguments,
                                                                 const Environment& environment) {
    if (!arguments.contains(QString::fromLatin1(viewerWindowFlag))) {
        return std::nullopt;
    }
    const QString targetId = variable(environment, targetIdVariable).trimmed().toUpper();
    if (!DeviceId::pattern().match(targetId).hasMatch()) {
        throw FormatError(QStringLiteral("The viewer target device ID is invalid."));
    }
    const QStringList brokers = parseBrokers(environment);
    QString name = variable(environment, nameVariable).trimmed();
    if (name.isEmpty()) {
        name = targetId;
    }
    if (name.size() > maxNameLength) {
        throw FormatError(QStringLiteral("The viewer device name is invalid."));
    }
    const bool useSavedCredential = variable(environment, useSavedCredentialVariable) == u'1';
    std::optional<QString> password = variable(environment, transientPasswordVariable);
    if (password->isEmpty()) {
        password.reset();
    }
    if (!useSavedCredential && !password) {
        throw FormatError(QStringLiteral("The viewer credential is unavailable."));
    }
    if (password && password->size() > maxPasswordLength) {
        throw FormatError(QStringLiteral("The viewer credential is invalid."));
    }
    return ViewerLaunchRequest(targetId, name, brokers.first(), brokers.mid(1), useSavedCredential,
                               password);
}

// With broker a and standby b, the single variable holds "a" and the list variable "a,b". tryParse
// prefers the list, so the standby brokers survive the trip. The comma is the separator, so no
// address may contain one.
ViewerLaunchRequest::OrderedEnvironment ViewerLaunchRequest::toChildEnvironment() const {
    OrderedEnvironment environment{
        {QString::fromLatin1(targetIdVariable), _targetId},
        {QString::fromLatin1(nameVariable), _targetName},
        {QString::fromLatin1(brokerUrlVariable), _brokerUrl},
        {QString::fromLatin1(brokerUrlsVariable), brokerUrls().join(u',')},
        {QString::fromLatin1(useSavedCredentialVariable),
         _useSavedCredential ? QStringLiteral("1") : QStringLiteral("0")},
    };
    if (_transientPassword) {
        environment.append({QString::fromLatin1(transientPasswordVariable), *_transientPassword});
    }
    return environment;
}

// Reverses the split into first() and mid(1) made when parsing.
QStringList ViewerLaunchRequest::brokerUrls() const {
    return QStringList{_brokerUrl} + _standbyBrokerUrls;
}

}  // namespace norvu
