/*
 * Drives an event-based XML parser and checks what it reports through its delegate, its return
 * value and its stored error. A recording delegate turns the callbacks into lines of text, so a
 * test can compare a whole parse as one joined string. Where a delegate is used it is handed over
 * by address before parse() and is declared ahead of the parser, so it is still there when the
 * parser is destroyed.
 */
#include "platform/xml_parser.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Writes every event as one line.
class EventLog : public XMLParserDelegate {
public:
    QStringList events;
    int errors = 0;

    void didStartElement(XMLParser &, const QString &name, const QMap<QString, QString> &attributes) override
    {
        QStringList attributeText;
        // QMap iterates in key order, so attributes are logged sorted by name, not in the order
        // the document gives them.
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            attributeText << it.key() + QLatin1Char('=') + it.value();
        // Both values go into one arg() call, so a "%1" inside an attribute value is not expanded
        // again. trimmed() drops the blank left when there are no attributes: "start B " becomes
        // "start B".
        events << QStringLiteral("start %1 %2").arg(name, attributeText.join(QLatin1Char(','))).trimmed();
    }
    void foundCharacters(XMLParser &, const QString &text) override { events << QStringLiteral("text ") + text; }
    void didEndElement(XMLParser &, const QString &name) override { events << QStringLiteral("end ") + name; }
    void parseErrorOccurred(XMLParser &, const Error &) override { ++errors; }
};

TEST(XMLParserTest, ReportsElementsAndTextInDocumentOrder)
{
    EventLog log;
    XMLParser parser(QByteArrayLiteral("<?xml version=\"1.0\"?><A x=\"1\"><B>one &amp; two</B><C><![CDATA[<raw>]]></C>"
                                       "<ns:D>&#x4E2D;</ns:D></A>"));
    parser.setDelegate(&log);
    EXPECT_TRUE(parser.parse());
    EXPECT_FALSE(parser.parserError());
    EXPECT_EQ(log.errors, 0);
    // Entities may come as pieces of their own; joined they are the text.
    const QString joined = log.events.join(QLatin1Char('|'));
    EXPECT_TRUE(joined.startsWith(QStringLiteral("start A x=1|start B|text one ")));
    QString bText;
    // mid(2) skips "start A x=1" and "start B"; the loop then joins text pieces until "end B"
    // stops it.
    for (const QString &e : log.events.mid(2)) {
        if (!e.startsWith(QLatin1String("text ")))
            break;
        bText += e.mid(5);
    }
    EXPECT_EQ(bText, QStringLiteral("one & two"));
    EXPECT_TRUE(joined.endsWith(QStringLiteral("end B|start C|text <raw>|end C|start ns:D|text 中|end ns:D|end A")));
}

TEST(XMLParserTest, DocumentsThatAreNotWellFormedFailOnce)
{
    const QByteArray documents[] = {
        QByteArray(),
        QByteArray("   "),
        QByteArray("not xml"),
        QByteArray("<A><B></A>"),
        QByteArray("<A>unfinished"),
        QByteArray("<A></A><B></B>"),
        QByteArray("<A>&undefined;</A>"),
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.toStdString());
        EventLog log;
        XMLParser parser(document);
        parser.setDelegate(&log);
        EXPECT_FALSE(parser.parse());
        // Fatal on failure, because the next line dereferences the error.
        ASSERT_TRUE(parser.parserError());
        EXPECT_EQ(parser.parserError()->domain, kXMLParserErrorDomain);
        EXPECT_EQ(log.errors, 1);
        // Parsing again starts over and fails the same way.
        EXPECT_FALSE(parser.parse());
        EXPECT_EQ(log.errors, 2);
    }
}

TEST(XMLParserTest, EntityExpansionIsBounded)
{
    // Each level expands ten times the one before: a billion characters if unbounded.
    QByteArray document = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"aaaaaaaaaa\">";
    // For i = 1 this declares e1 as ten references to e0, which is 100 characters once expanded.
    for (int i = 1; i < 10; ++i)
        document += QStringLiteral("<!ENTITY e%1 \"%2\">").arg(i).arg(QStringLiteral("&e%1;").arg(i - 1).repeated(10)).toUtf8();
    document += "]><r>&e9;</r>";
    EventLog log;
    XMLParser parser(document);
    parser.setDelegate(&log);
    EXPECT_FALSE(parser.parse());
    qsizetype characters = 0;
    for (const QString &e : log.events)
        characters += e.size();
    // The sum includes the "text " prefixes and the start lines, so it is never less than the text
    // delivered.
    EXPECT_LT(characters, 100000);
}

TEST(XMLParserTest, ParsesWithoutADelegate)
{
    // No delegate is set on either parser, so both the success path and the error path run without
    // one.
    XMLParser parser(QByteArrayLiteral("<A><B/></A>"));
    EXPECT_TRUE(parser.parse());
    XMLParser broken(QByteArrayLiteral("<A>"));
    EXPECT_FALSE(broken.parse());
}

} // namespace
