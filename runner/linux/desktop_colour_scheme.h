// The desktop's choice between light and dark, from the freedesktop appearance setting that the
// settings portal offers on the session bus, followed as it changes. Without a portal nothing is
// known and nothing is reported.
#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace norvu::linux_host {

class DesktopColourScheme : public QObject {
    Q_OBJECT

  public:
    // Asks the portal without waiting; changed() reports the answer.
    explicit DesktopColourScheme(QObject* parent = nullptr);

    // Whether the desktop wants dark windows; none until the portal has said.
    std::optional<bool> dark() const { return _dark; }

  signals:
    void changed();

  private slots:
    void _settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void _take(const QVariant& value);

    std::optional<bool> _dark;
};

}  // namespace norvu::linux_host
