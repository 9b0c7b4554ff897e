#pragma once

// What the keyed archive's writer and reader share: the archive's reserved keys and classes.

#include <QByteArray>
#include <QString>

namespace platform::keyed_archive_detail {

inline constexpr char kClassKey[] = "$class";
inline constexpr char kClassNameKey[] = "$classname";
inline constexpr char kClassesKey[] = "$classes";
inline const QString kNSDate = QStringLiteral("NSDate");
inline const QString kNSArray = QStringLiteral("NSArray");
inline const QString kNSDictionary = QStringLiteral("NSDictionary");
inline constexpr int kMaxObjectDepth = 256;

// Keys that begin with "$" are escaped with one more "$", so a field can never pose as "$class".
inline QByteArray archiveKey(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return utf8.startsWith('$') ? QByteArray("$") + utf8 : utf8;
}

} // namespace platform::keyed_archive_detail
