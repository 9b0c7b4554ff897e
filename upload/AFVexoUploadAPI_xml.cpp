// The upload identifier of an initiation reply. Outside input: a fuzzer drives this file alone.
#include "upload/AFVexoUploadAPI.h"

#include "platform/xml_parser.h"
#include "upload/AFVexoXMLParserDelegate.h"

std::optional<QString> AFVexoUploadAPI::extractUploadIdFromOSSResponse(const QString &response)
{
    if (response.isEmpty())
        return std::nullopt;
    AFVexoXMLParserDelegate delegate(QStringLiteral("UploadId"));
    platform::XMLParser parser(response.toUtf8());
    parser.setDelegate(&delegate);
    if (parser.parse() && delegate.extractedValue() && !delegate.extractedValue()->isEmpty())
        return delegate.extractedValue();

    // Not well-formed: the text between the first opening and the first closing tag, when they
    // come in that order.
    const QString open = QStringLiteral("<UploadId>");
    const qsizetype start = response.indexOf(open);
    const qsizetype end = response.indexOf(QStringLiteral("</UploadId>"));
    if (start < 0 || end < 0 || end < start + open.size())
        return std::nullopt;
    const QString value = response.mid(start + open.size(), end - start - open.size());
    if (value.isEmpty())
        return std::nullopt;
    return value;
}
