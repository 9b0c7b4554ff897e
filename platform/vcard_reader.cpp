/*
 * Turns vCard text into contacts with names, phone numbers and email addresses. readVCards() first
 * has the folded lines joined, then has each line cut into a property name, its types and a raw
 * value, and gathers what stands between BEGIN and END into one contact. Values stay escaped until
 * they have been split, because an escaped semicolon must not separate fields. Lines that do not
 * parse and properties it does not know are passed over without an error.
 */
#include "platform/vcard_reader.h"

#include <QStringList>

#include <optional>

namespace platform {

namespace {

// The physical lines of the text joined where a line continues on the next one (a line that
// starts with a space or a tab continues the one before it, without that first character).
QStringList unfoldedLines(QByteArrayView text)
{
    QString all = QString::fromUtf8(text);
    // A byte order mark left here would become part of the first property name, and the first
    // BEGIN would not be recognised.
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = all.size();
    // The last pass may start at the very end of the text; it sees an empty line, adds nothing and
    // ends the loop.
    while (start <= size) {
        qsizetype end = start;
        while (end < size && all.at(end) != QLatin1Char('\n') && all.at(end) != QLatin1Char('\r'))
            ++end;
        const QStringView line = QStringView(all).mid(start, end - start);
        // "NOTE:ab" followed by " cd" becomes "NOTE:abcd". With no line before it, an indented
        // line is kept as it stands. Blank lines are dropped, so a continuation after one joins
        // the line before it.
        if (!line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t')) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else if (!line.isEmpty())
            lines << line.toString();
        // CR LF counts as one line end; a lone CR or LF ends a line as well.
        if (end < size && all.at(end) == QLatin1Char('\r') && end + 1 < size && all.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

// Splits at every `separator` that is neither escaped by a backslash nor inside double quotes;
// the pieces keep their escapes.
QStringList splitUnescaped(QStringView text, QChar separator, bool honourQuotes)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The backslash and its successor are copied as a pair, past the separator and quote
        // tests: "a\;b;c" gives "a\;b" and "c". A backslash at the very end is an ordinary
        // character.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
            continue;
        }
        if (honourQuotes && c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // Added even when empty, so the result has at least one piece and parseLine() can take the
    // first without a check.
    parts << current;
    return parts;
}

QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        // An escaped n or N becomes a line break; before other characters the backslash is just
        // dropped. Both characters are consumed together, so an escaped backslash followed by n
        // stays a backslash and an n.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            c = text.at(++i);
            if (c == QLatin1Char('n') || c == QLatin1Char('N'))
                c = QLatin1Char('\n');
        }
        out += c;
    }
    return out;
}

struct ContentLine {
    QString name;        // upper case, without its group
    QStringList types;   // lower case, unquoted
    QString value;       // still escaped
};

// "group.NAME;PARAM=a,b;BARE:value"; nothing for a line without a name and a colon.
std::optional<ContentLine> parseLine(const QString &line)
{
    // Finds the first colon outside quotes, since a quoted parameter may contain one. An unclosed
    // quote can hide the colon, and the line is then skipped.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    const QStringList head = splitUnescaped(QStringView(line).left(colon), QLatin1Char(';'), true);
    ContentLine parsed;
    parsed.name = head.first().trimmed().toUpper();
    // "item1.TEL" is reduced to "TEL".
    if (const qsizetype dot = parsed.name.lastIndexOf(QLatin1Char('.')); dot >= 0)
        parsed.name = parsed.name.mid(dot + 1);
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString parameter = head.at(i).trimmed();
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        // A bare parameter ("TEL;CELL:") is a type, as older cards write them.
        if (equals >= 0 && parameter.left(equals).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) != 0)
            continue;
        // A list may be quoted as a whole ("work,voice", as 4.0 cards write it).
        QString values = equals >= 0 ? parameter.mid(equals + 1) : parameter;
        // The quotes have done their work in the split at semicolons; without them,
        // TYPE="work,voice" yields work and voice.
        values.remove(QLatin1Char('"'));
        for (QString type : values.split(QLatin1Char(','))) {
            type = type.trimmed().toLower();
            if (!type.isEmpty())
                parsed.types << type;
        }
    }
    // Everything after the first unquoted colon belongs to the value, so "tel:+1555" keeps its own
    // colon.
    parsed.value = line.mid(colon + 1);
    return parsed;
}

} // namespace

// The order of the table decides, not the order on the card: home and cell together give "cell",
// work and fax give "fax". The comparison is case-sensitive and relies on the lower case
// parseLine() produces. Without a match the label is a null string.
QString vCardLabelForTypes(const QStringList &types)
{
    static const std::pair<QStringList, const char *> kOrder[] = {
        {{QStringLiteral("fax")}, "fax"},
        {{QStringLiteral("cell"), QStringLiteral("mobile"), QStringLiteral("iphone")}, "cell"},
        {{QStringLiteral("main")}, "main"},
        {{QStringLiteral("work")}, "work"},
        {{QStringLiteral("home")}, "home"},
        {{QStringLiteral("other")}, "other"},
    };
    for (const auto &[names, label] : kOrder) {
        for (const QString &name : names) {
            if (types.contains(name))
                return QString::fromLatin1(label);
        }
    }
    return {};
}

QList<VCardContact> readVCards(QByteArrayView text)
{
    QList<VCardContact> contacts;
    // Empty while outside a card; property lines found there are ignored.
    std::optional<VCardContact> card;
    QString formattedName;
    bool hasName = false;
    for (const QString &line : unfoldedLines(text)) {
        const std::optional<ContentLine> parsed = parseLine(line);
        if (!parsed)
            continue;
        const QString value = parsed->value.trimmed();
        if (parsed->name == QLatin1String("BEGIN") && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // A BEGIN inside an open card discards the unfinished one. The two name variables are
            // reset with it, or the previous card's name could leak into this one.
            card.emplace();
            formattedName.clear();
            hasName = false;
            continue;
        }
        if (!card)
            continue;
        if (parsed->name == QLatin1String("END") && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // Decided at END because FN may come before or after N. The formatted name goes whole
            // into givenName. A card that never reaches END is not returned.
            if (!hasName)
                card->givenName = formattedName;
            contacts << *card;
            card.reset();
        } else if (parsed->name == QLatin1String("N")) {
            // Quotes are ordinary characters in a value, so they do not protect a semicolon here.
            // value() gives an empty string for a missing part, which lets "N:A" pass without a
            // given name.
            const QStringList parts = splitUnescaped(parsed->value, QLatin1Char(';'), false);
            card->familyName = unescaped(parts.value(0)).trimmed();
            card->givenName = unescaped(parts.value(1)).trimmed();
            // "N:;;;;" leaves this false, so FN still supplies the name.
            hasName = !card->familyName.isEmpty() || !card->givenName.isEmpty();
        } else if (parsed->name == QLatin1String("FN")) {
            formattedName = unescaped(parsed->value).trimmed();
        } else if (parsed->name == QLatin1String("TEL")) {
            QString number = unescaped(parsed->value).trimmed();
            // A number written as a URI loses its four-character scheme: "tel:+1555" becomes
            // "+1555". If nothing remains, no entry is added.
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            if (!number.isEmpty())
                card->phoneNumbers << LabeledValue{vCardLabelForTypes(parsed->types), number};
        } else if (parsed->name == QLatin1String("EMAIL")) {
            const QString address = unescaped(parsed->value).trimmed();
            if (!address.isEmpty())
                card->emailAddresses << LabeledValue{vCardLabelForTypes(parsed->types), address};
        }
    }
    return contacts;
}

} // namespace platform
