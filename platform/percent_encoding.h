#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

// The project's one escaper for form bodies and query values. Every byte of the UTF-8 form that
// is not an unreserved character (A-Z a-z 0-9 - . _ ~) becomes %XX (upper-case hex), so "+", "&",
// "=", "%", "/" and spaces arrive at the server exactly as typed.
namespace platform {

using QueryItems = QList<QPair<QString, QString>>;

QByteArray percentEncode(const QString &text);
QByteArray percentEncodeBytes(QByteArrayView bytes);
// Reverses %XX escapes (a "+" stays a "+"); the result is read as UTF-8.
QString percentDecode(QByteArrayView encoded);

// "k=v&k2=v2" with every key and value escaped; order kept.
QByteArray formEncode(const QueryItems &items);
QByteArray formEncode(const QMap<QString, QString> &items);

// Appends the items to the URL's existing query (which is kept as it is), escaped by the same
// escaper. The URL is rebuilt in fully encoded form so that Qt does not decode the escapes again.
QUrl urlByAppendingQueryItems(const QUrl &url, const QueryItems &items);
// Replaces the URL's query by the items (an empty list removes the query).
QUrl urlBySettingQueryItems(const QUrl &url, const QueryItems &items);

} // namespace platform
