#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// An event-driven XML reader in the manner of the macOS facility the application was designed
// around: the parser walks a document once and tells its delegate about element starts,
// character data and element ends, in document order. Character data comes with entities and
// character references resolved; CDATA sections count as character data. External entities are
// never fetched, and the expansion of internal ones is bounded.
namespace platform {

class XMLParser;

inline const QString kXMLParserErrorDomain = QStringLiteral("NSXMLParserErrorDomain");

class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    // `name` is the qualified name as written ("UploadId", "ns:Part").
    virtual void didStartElement(XMLParser &parser, const QString &name, const QMap<QString, QString> &attributes) {}
    virtual void foundCharacters(XMLParser &parser, const QString &text) {}
    virtual void didEndElement(XMLParser &parser, const QString &name) {}
    // Once, when the document turns out not to be well-formed; parsing stops there.
    virtual void parseErrorOccurred(XMLParser &parser, const Error &error) {}
};

class XMLParser {
public:
    explicit XMLParser(QByteArray data);

    // Held, not owned; may be null.
    void setDelegate(XMLParserDelegate *delegate) { m_delegate = delegate; }
    XMLParserDelegate *delegate() const { return m_delegate; }

    // Parses the whole document: true when it was well-formed (an empty document is not).
    // Parsing a second time starts again from the beginning.
    bool parse();
    // The error of the last parse, if it failed.
    const OptionalError &parserError() const { return m_error; }

private:
    QByteArray m_data;
    XMLParserDelegate *m_delegate = nullptr;
    OptionalError m_error;
};

} // namespace platform
