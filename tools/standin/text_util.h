#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QCryptographicHash>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QString>

namespace standin {

// An identifier sent as text or as a number.
inline QString identifierOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toInteger()) : QString();
}

// `bytes` random bytes as lower-case hexadecimal text.
inline QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// The lower-case hexadecimal SHA-1 of a text's UTF-8 bytes.
inline QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// "a=1&b=2" as a typical web server reads it: "+" is a space, %XX an escaped byte. Every pair, in
// order.
inline QList<QPair<QString, QString>> readWebFormPairs(const QByteArray &text)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

// The same by name; the first occurrence of a name counts.
inline QMap<QString, QString> readWebForm(const QByteArray &text)
{
    QMap<QString, QString> fields;
    for (const auto &field : readWebFormPairs(text)) {
        if (!fields.contains(field.first))
            fields.insert(field.first, field.second);
    }
    return fields;
}

} // namespace standin
