#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Classifies a file into one of nine kinds by its name, its extension or its MIME type, names the
// kinds for display and lists the extensions it knows per media kind. The two tables are built
// once; after that the detector is only read, so any thread may ask it.
class AFFileTypeDetector {
public:
    enum Kind : qint64 {
        KindUnknown = 0,
        KindFolder = 1, // for naming only: no table entry gives it
        KindImage = 2,
        KindVideo = 3,
        KindAudio = 4,
        KindDocument = 5,
        KindArchive = 6,
        KindExecutable = 7,
        KindText = 8,
    };

    // The process-wide detector, made once even when first asked from several threads at once.
    static const AFFileTypeDetector &sharedDetector();

    AFFileTypeDetector();

    // The kind of the last extension of the name's last path component; 0 for an empty name.
    qint64 detectTypeFromFileName(const QString &fileName) const;
    // The kind of a bare extension ("jpg"; ".jpg" is not one), compared lower-cased.
    qint64 detectTypeFromExtension(const QString &extension) const;
    // The kind of a whole MIME type, else by its "image/", "video/", "audio/" or "text/" prefix.
    // Parameters are part of the text: "application/json; charset=utf-8" is unknown.
    qint64 detectTypeFromMIMEType(const QString &mimeType) const;

    bool isImageFile(const QString &fileName) const;
    bool isVideoFile(const QString &fileName) const;
    bool isAudioFile(const QString &fileName) const;
    // Documents and text files.
    bool isDocumentFile(const QString &fileName) const;

    // "未知类型" for anything outside 1..8.
    static QString descriptionForFileType(qint64 type);

    static QStringList supportedImageExtensions();
    static QStringList supportedVideoExtensions();
    static QStringList supportedAudioExtensions();
    static QStringList supportedDocumentExtensions();

    const QHash<QString, qint64> &extensionTypeMap() const { return m_extensionTypeMap; }
    const QHash<QString, qint64> &mimeTypeMap() const { return m_mimeTypeMap; }

private:
    void setupExtensionTypeMap();
    void setupMimeTypeMap();
    qint64 kindOfExtension(QStringView extension) const;

    QHash<QString, qint64> m_extensionTypeMap;
    QHash<QString, qint64> m_mimeTypeMap;
};
