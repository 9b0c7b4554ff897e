#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// One entry of a listen list as the multimedia replies give it, read once by the older listen
// pages (the sectioned and the paged page). Texts that may be absent are optional: none is not the
// empty text.
class AFAudioListenItem {
public:
    AFAudioListenItem() = default;
    explicit AFAudioListenItem(const QJsonObject &dictionary);

    qint64 itemId = 0;
    qint64 userId = 0;
    qint64 channelId = 0;
    qint64 parentId = 0;
    QString title; // never none
    std::optional<QString> cover;
    std::optional<QString> coverSha1;
    std::optional<QString> coverUrl;
    std::optional<QString> pickCode;
    qint64 filesCount = 0;
    qint64 fileSize = 0;
    double createdTime = 0; // seconds since 1970
    double updatedTime = 0;

    // "空", "1个", "%ld个".
    QString formattedFileCount() const;
    // "0 B", "%.0f B" below 1024, else "%.1f" in KB, MB, GB or TB.
    QString formattedFileSize() const;
    // "yyyy-MM-dd HH:mm" in the local time zone.
    QString formattedCreateTime() const;
    // The cover: cover_url unless it is a placeholder, else the thumbnail host's cover address by
    // cover, pick code or SHA-1 (values through the strict escaper), else the placeholder's name.
    QString thumbnailURL() const;

    static const QString kPlaceholderImageName; // "audioshelf_default_thumbnail_vertical"
};

using AFAudioListenItemPtr = std::shared_ptr<const AFAudioListenItem>;
