// One saved remote device: a stable entry ID, the name the user gave it and its device ID.
#pragma once

#include <QCborMap>
#include <QHashFunctions>
#include <QString>

namespace norvu {

class AddressBookEntry {
  public:
    AddressBookEntry(QString id, QString name, QString deviceId)
        : _id(std::move(id)), _name(std::move(name)), _deviceId(std::move(deviceId)) {}

    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    const QString& deviceId() const { return _deviceId; }

    AddressBookEntry copyWith(QString name) const { return {_id, std::move(name), _deviceId}; }

    // Keys "id", "name", "deviceId", in this order.
    QCborMap toJson() const;
    // Throws FormatError "Invalid address-book entry." unless all three keys hold texts.
    static AddressBookEntry fromJson(const QCborMap& json);

    bool operator==(const AddressBookEntry&) const = default;

  private:
    QString _id;
    QString _name;
    QString _deviceId;
};

inline size_t qHash(const AddressBookEntry& entry, size_t seed = 0) {
    return qHashMulti(seed, entry.id(), entry.name(), entry.deviceId());
}

}  // namespace norvu
