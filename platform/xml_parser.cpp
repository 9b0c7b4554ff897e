/*
 * Walks one XML document with a QXmlStreamReader and turns its tokens into delegate calls in
 * document order. Each parse clears the old error and builds a new reader over the kept bytes. A
 * failure is stored first and then reported, so the delegate can already read it from the parser.
 */
#include "platform/xml_parser.h"

#include <QXmlStreamReader>

namespace platform {

XMLParser::XMLParser(QByteArray data) : m_data(std::move(data)) {}

bool XMLParser::parse()
{
    m_error.reset();
    QXmlStreamReader reader(m_data);
    // Internal entity declarations expand to at most this many characters in all.
    reader.setEntityExpansionLimit(4096);
    // Names are reported as written; prefixes need no declaration.
    reader.setNamespaceProcessing(false);
    bool sawRoot = false;
    // atEnd() also turns true on an error, so malformed input ends the loop, with the events
    // before it already delivered.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            sawRoot = true;
            QMap<QString, QString> attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            if (m_delegate)
                m_delegate->didStartElement(*this, reader.qualifiedName().toString(), attributes);
            break;
        }
        // One element's text can come in several calls, for example around a comment or a child
        // element, so a delegate has to join the pieces.
        case QXmlStreamReader::Characters:
            if (m_delegate)
                m_delegate->foundCharacters(*this, reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            if (m_delegate)
                m_delegate->didEndElement(*this, reader.qualifiedName().toString());
            break;
        default:
            break;
        }
    }
    if (!reader.hasError() && !sawRoot)
        m_error = Error(kXMLParserErrorDomain, 4, QStringLiteral("Document is empty"));
    else if (reader.hasError())
        m_error = Error(kXMLParserErrorDomain, int(reader.error()),
                        QStringLiteral("%1 (line %2, column %3)")
                            .arg(reader.errorString())
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber()));
    if (m_error && m_delegate)
        m_delegate->parseErrorOccurred(*this, *m_error);
    return !m_error;
}

} // namespace platform
