/*
 * Turns parser events into one string: the target's opening tag empties a buffer and starts
 * collecting, text events append to it, and the closing tag publishes it.
 */
#include "upload/AFVexoXMLParserDelegate.h"

AFVexoXMLParserDelegate::AFVexoXMLParserDelegate(QString targetElement) : m_targetElement(std::move(targetElement)) {}

void AFVexoXMLParserDelegate::didStartElement(platform::XMLParser &, const QString &name,
                                              const QMap<QString, QString> &)
{
    if (name != m_targetElement)
        return;
    // A further opening tag of the same name before the closing one discards the text gathered so
    // far.
    m_currentElementContent.clear();
    m_isParsingTargetElement = true;
}

void AFVexoXMLParserDelegate::foundCharacters(platform::XMLParser &, const QString &text)
{
    // A parser may deliver one text in pieces: "ab" and then "cd" must give "abcd".
    if (m_isParsingTargetElement)
        m_currentElementContent += text;
}

void AFVexoXMLParserDelegate::didEndElement(platform::XMLParser &, const QString &name)
{
    if (name != m_targetElement || !m_isParsingTargetElement)
        return;
    m_extractedValue = m_currentElementContent;
    m_isParsingTargetElement = false;
}

void AFVexoXMLParserDelegate::parseErrorOccurred(platform::XMLParser &, const platform::Error &) {}
