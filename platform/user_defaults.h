#pragma once

#include "platform/property_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace platform {

// The user's preferences: one property-list dictionary held in memory and written to one file
// (atomic replace, mode 0600) shortly after every change, on the deferred-write queue, so that a
// change costs its caller no disk wait. synchronize() writes at once and says whether the file
// holds the values; an instance writes what is left when it is destroyed. Safe to use from any
// thread.
//
// The standard instance lives in "$XDG_CONFIG_HOME/Halvern/com.vexo.Halvern-MacOS.plist" (binary
// form). A file that cannot be read as a dictionary is moved aside, kept as
// "<name>.corrupt-<yyyyMMdd-HHmmss>", and the preferences start empty.
//
// Values are the property-list types of property_list.h. Typed reads of a missing key (or of a
// value that does not convert) give the empty value: 0, false, 0.0, a null QString, an invalid
// QDateTime, an empty QByteArray/list/map.
class UserDefaults {
public:
    static UserDefaults &standardUserDefaults();
    // The file of the standard instance, from the environment at the time of the call.
    static QString standardFilePath();
    // Drops the standard instance (after writing it); the next standardUserDefaults() starts
    // again from the file. For tests only: references to the old instance become dangling.
    static void resetStandardForTesting();

    explicit UserDefaults(const QString &filePath,
                          PropertyListFormat format = PropertyListFormat::Binary);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // A null QVariant when absent.
    QVariant objectForKey(const QString &key) const;
    // A null QVariant removes the key; a value with no property-list form is refused (false).
    // Write failures are reported by synchronize().
    bool setObject(const QVariant &value, const QString &key);
    // Several keys in one write of the file; null values remove their keys. Refused whole (false,
    // nothing changed) when one value has no property-list form.
    bool setObjects(const QVariantMap &values);
    void removeObject(const QString &key);
    bool hasKey(const QString &key) const;

    QString stringForKey(const QString &key) const;     // also numbers, as their text
    bool boolForKey(const QString &key) const;          // numbers != 0; "YES"/"true"/"1"
    qint64 integerForKey(const QString &key) const;     // numbers, bools, numeric strings
    double doubleForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const; // empty unless every item is a string
    QVariantMap dictionaryForKey(const QString &key) const;

    void setString(const QString &value, const QString &key); // a null QString removes the key
    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key);
    void setDate(const QDateTime &value, const QString &key);
    void setData(const QByteArray &value, const QString &key);

    QVariantMap dictionaryRepresentation() const;

    // Writes the current values if a write is pending or failed; true when the file holds them.
    bool synchronize();

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace platform
