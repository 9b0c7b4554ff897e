#pragma once

#include "model/AFFileNode.h"

#include <QString>
#include <QStringList>

// The document being previewed: identity, kind by extension, preview address and load state.
// Kinds: 1 PDF, 2 word processing, 3 spreadsheet, 4 presentation, 5 plain text, 6 source code,
// 7 web page, 0 none of these (not previewable).
class AFDocumentModel {
public:
    enum LoadState { NotStarted = 0, Preparing = 1, Ready = 2, Failed = 3 };

    AFDocumentModel() = default;
    explicit AFDocumentModel(const AFFileInfo &info);

    static int documentTypeForExtension(const QString &extension);
    static bool isSupportedDocument(const QString &fileName);
    // The 68 extensions of kinds 1 to 7, in kind order.
    static QStringList supportedExtensions();
    // The service's preview page for the document: the site root with "/?ct=preview&ac=location"
    // and the pick code, the extension ("txt" when there is none) and the SHA-1, each escaped.
    static QString previewAddress(const QString &siteRoot, const QString &pickCode, const QString &fileName,
                                  const QString &sha1);

    QString fileID;
    QString fileName;
    QString pickCode;
    QString sha;
    qint64 fileSize = 0;
    int documentType = 0;
    int loadState = NotStarted;
    QString previewURL;
    QString errorMessage;
    bool isLocalFile = false;
    QString localFilePath;
};
