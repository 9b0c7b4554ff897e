#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

// The readers of the social page's tabs, apart from their views: the unread badge rule, the row
// lists of the topic and conversation replies, the fields a row shows, and the activity cards'
// info lines.

namespace AFSocialBadge {
// What a badge shows for `count` unread items: nothing (hidden) at 0 or less, the number from 1 to
// 99, "99+" from 100 on.
std::optional<QString> text(qint64 count);
// "99+" is drawn wider than a number.
bool isWide(qint64 count);
} // namespace AFSocialBadge

namespace AFSocialListReply {
// The rows of a list reply {"data": {"list": [...]}}. Nothing (the reply is unusable) when the
// body is no JSON object or has no "data" object; an empty list when "data" holds no "list" or
// its "list" is not a list.
std::optional<QJsonArray> rows(const QByteArray &body);
// A text field of a row: its text (numbers written out), empty when the key is missing, holds
// no text, or the row is no object.
QString text(const QJsonValue &row, const QString &key);
} // namespace AFSocialListReply

// One conversation of the chat contacts page, as its row shows it.
struct AFConversationRow {
    QString name;
    QString message;
    QString time;
    qint64 unread = 0; // any integer reading of "unread"; 0 when missing or no object

    static AFConversationRow fromValue(const QJsonValue &row);
    // The two rows shown when the list cannot be fetched or read.
    static QJsonArray builtInRows();
};

// One of the two activity cards of the games page.
struct AFSocialActivity {
    QString name; // the card's title
    QString description; // the line under the title
    std::array<double, 3> rgb; // the card's colour, fully opaque
    QString path; // the info request on the activities host
    QString firstField; // the two counts read from the reply's "data"
    QString secondField;
    QString infoFormat; // filled with the two counts
    QString cardIdentifier; // object names of the card and of its info label
    QString infoIdentifier;

    static const AFSocialActivity &first();
    static const AFSocialActivity &second();

    // The info line for a reply's "data" (a missing field counts 0).
    QString infoLine(const QJsonObject &data) const;
    // The alert's informative text.
    QString developingText() const;
};
