/*
 * Sorts documents into kinds by file extension and builds the address of their preview page. One
 * static table feeds the kind lookup, the support test and the list of extensions, so an added
 * extension reaches all three at once. File names are first reduced to a lower-case extension, and
 * an extension found in no row gives kind 0, which counts as not supported.
 */
#include "viewers/AFDocumentModel.h"

#include "platform/percent_encoding.h"

#include <QFileInfo>

namespace {

struct KindRow {
    int kind;
    // Lower case and without the dot: lookups lower their input and then compare exactly, so an
    // entry with a capital would never match.
    QStringList extensions;
};

const QList<KindRow> &kindTable()
{
    static const QList<KindRow> table = {
        {1, {QStringLiteral("pdf")}},
        {2, {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("wps"), QStringLiteral("dot"),
             QStringLiteral("wpt"), QStringLiteral("dotx"), QStringLiteral("docm"), QStringLiteral("dotm")}},
        {3, {QStringLiteral("xls"), QStringLiteral("xlt"), QStringLiteral("et"), QStringLiteral("ett"),
             QStringLiteral("xlsx"), QStringLiteral("xltx"), QStringLiteral("csv"), QStringLiteral("xlsb"),
             QStringLiteral("xlsm"), QStringLiteral("xltm")}},
        {4, {QStringLiteral("pptx"), QStringLiteral("ppt"), QStringLiteral("dps"), QStringLiteral("pps"),
             QStringLiteral("pot"), QStringLiteral("potx"), QStringLiteral("ppsx"), QStringLiteral("dpt"),
             QStringLiteral("pptm"), QStringLiteral("potm"), QStringLiteral("ppsm")}},
        {5, {QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("lrc"), QStringLiteral("log")}},
        {6, {QStringLiteral("h"),    QStringLiteral("c"),    QStringLiteral("cpp"),  QStringLiteral("m"),
             QStringLiteral("mm"),   QStringLiteral("swift"), QStringLiteral("asm"), QStringLiteral("cs"),
             QStringLiteral("java"), QStringLiteral("asp"),  QStringLiteral("aspx"), QStringLiteral("jsp"),
             QStringLiteral("prg"),  QStringLiteral("js"),   QStringLiteral("json"), QStringLiteral("xml"),
             QStringLiteral("py"),   QStringLiteral("rb"),   QStringLiteral("php"),  QStringLiteral("sh"),
             QStringLiteral("bat"),  QStringLiteral("bas"),  QStringLiteral("cmd"),  QStringLiteral("pl"),
             QStringLiteral("lua"),  QStringLiteral("sql"),  QStringLiteral("css"),  QStringLiteral("scss"),
             QStringLiteral("less")}},
        {7, {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("xhtml"), QStringLiteral("mht"),
             QStringLiteral("mhtml")}},
    };
    return table;
}

// Takes the text after the last dot: "Report.DOCX" gives "docx", "a.tar.gz" gives "gz", and
// "README" gives an empty string.
QString lowerExtension(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

} // namespace

// The kind is worked out once from the name; assigning fileName later does not update
// documentType. The load state, preview address and local file fields keep their defaults.
AFDocumentModel::AFDocumentModel(const AFFileInfo &info)
    : fileID(info.fileID()), fileName(info.name()), pickCode(info.pickCode()), sha(info.sha()), fileSize(info.size()),
      documentType(documentTypeForExtension(lowerExtension(info.name())))
{
}

int AFDocumentModel::documentTypeForExtension(const QString &extension)
{
    // Lowered here as well, because callers may pass an extension directly: "PDF" finds row 1. The
    // first row that contains it wins, and an empty extension matches none.
    const QString lower = extension.toLower();
    for (const KindRow &row : kindTable()) {
        if (row.extensions.contains(lower))
            return row.kind;
    }
    return 0;
}

bool AFDocumentModel::isSupportedDocument(const QString &fileName)
{
    return documentTypeForExtension(lowerExtension(fileName)) != 0;
}

QStringList AFDocumentModel::supportedExtensions()
{
    QStringList all;
    for (const KindRow &row : kindTable())
        all << row.extensions;
    return all;
}

QString AFDocumentModel::previewAddress(const QString &siteRoot, const QString &pickCode, const QString &fileName,
                                        const QString &sha1)
{
    QString extension = lowerExtension(fileName);
    if (extension.isEmpty())
        extension = QStringLiteral("txt");
    // Each value is escaped so that a character such as "&" cannot begin another parameter. The
    // site root is used as it is and should not end in a slash, since "/?" follows it. For "a.PDF"
    // the middle part reads "&ico=pdf".
    return siteRoot + QStringLiteral("/?ct=preview&ac=location&pickcode=")
           + QString::fromLatin1(platform::percentEncode(pickCode)) + QStringLiteral("&ico=")
           + QString::fromLatin1(platform::percentEncode(extension)) + QStringLiteral("&sha1=")
           + QString::fromLatin1(platform::percentEncode(sha1));
}
