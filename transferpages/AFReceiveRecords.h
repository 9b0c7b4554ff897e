#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The recent-receives list's records: the reply of the receive history read into row records
// and totals, and the choice of each row's icon.
namespace AFReceiveRecords {

constexpr qint64 kPageSize = 10;

struct Page {
    qint64 totalCount = 0;
    qint64 totalPages = 0;
    qint64 pageSize = kPageSize;
    bool estimated = false; // no total in the reply: counted from the list
    QVariantList rows;      // receive row records (QVariantMap), in reply order
};

// The page a reply describes, or nothing for a reply that is ignored (no JSON object, a state
// that is not true, no data object).
std::optional<Page> parseReply(const QByteArray &data, const QDateTime &now = QDateTime::currentDateTime());
// One row record from one item of the reply's list.
QVariantMap rowRecord(const QVariantMap &item, const QDateTime &now = QDateTime::currentDateTime());

// Where a row's picture comes from.
struct IconChoice {
    enum class Source {
        Icon,         // the named icon of the icon manager
        SystemFolder, // the desktop's folder image
        Thumbnail,    // the picture at `thumbnailAddress`, cached under `sha1`
        Extension,    // the desktop's icon for the type of `extension`
    };
    Source source = Source::Extension;
    QString iconName{};
    QString thumbnailAddress{};
    QString sha1{};
    QString extension{};

    bool operator==(const IconChoice &) const = default;
};

// What the choice may ask about the icons at hand.
struct IconLookup {
    std::function<bool(const QString &iconName)> hasIcon;
    std::function<QString(const QString &folderName)> folderIconName;
    std::function<QString(const QString &extension)> extensionIconName;
};

// The first step that gives a picture: several files, folder, the file's own icon, video quality,
// quality word, video, image (thumbnail when it has an address and a SHA-1), extension.
IconChoice chooseIcon(const QVariantMap &record, const IconLookup &lookup);

} // namespace AFReceiveRecords
