#pragma once

#include "platform/xml_parser.h"

#include <QString>

#include <optional>

// Collects the text of one element of an XML reply (the last complete one, when it occurs more
// than once; text of nested elements included).
class AFVexoXMLParserDelegate : public platform::XMLParserDelegate {
public:
    explicit AFVexoXMLParserDelegate(QString targetElement);

    const QString &targetElement() const { return m_targetElement; }
    // Nothing before a complete target element was seen.
    const std::optional<QString> &extractedValue() const { return m_extractedValue; }
    bool isParsingTargetElement() const { return m_isParsingTargetElement; }
    const QString &currentElementContent() const { return m_currentElementContent; }

    void didStartElement(platform::XMLParser &parser, const QString &name,
                         const QMap<QString, QString> &attributes) override;
    void foundCharacters(platform::XMLParser &parser, const QString &text) override;
    void didEndElement(platform::XMLParser &parser, const QString &name) override;
    // Errors are the parser's to report: nothing here.
    void parseErrorOccurred(platform::XMLParser &parser, const platform::Error &error) override;

private:
    QString m_targetElement;
    std::optional<QString> m_extractedValue;
    bool m_isParsingTargetElement = false;
    QString m_currentElementContent;
};
