#pragma once

#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the detail panel shows for one drive item, without its widgets: the rows of a file and of a
// folder, the location text and how its segments wrap, the folder-detail reply and what it changes
// in the rows. The window builds its views from these.
namespace AFDetailContent {

// One row: its title (ending in a full-width colon), the value shown after it ("" for rows that
// show a control), what a click on the value does ("sha1", "location", "remark") and a special
// value part ("rating", "switch", "tags", "remarks").
struct Row {
    QString label;
    QString value;
    QString action;
    QString type;
    bool operator==(const Row &) const = default;
};

// The browser's size and date texts.
struct Formatters {
    std::function<QString(qint64 bytes)> size;
    std::function<QString(const QDateTime &date)> date;
};

// Label names of a node's label entries: a record's "name" or a plain string; others left out.
QStringList labelNames(const std::optional<QVariantList> &entries);

// `location` is the text of locationText().
QList<Row> fileRows(const AFFileNode &node, const QString &location, const Formatters &formatters);
QList<Row> folderRows(const AFFileNode &node, const QString &location, const Formatters &formatters);

// The SVG icons a file's large icon is looked up by, in order: its extension (lower case), the
// icon the file lists show for it (`listIcon`: archives share one icon) unless that is the unknown
// kind's, then "doc" and "unknow".
QStringList fileIconNames(const QString &extension, const QString &listIcon);

// The location from the browser's current path: "根目录" for none, "" or "/"; "/根目录/A" loses its
// slash; "/A/B" becomes "根目录/A/B"; anything else as it is.
QString locationText(const QString &currentPath);
// "根目录" alone; a text with "/" split there (empty pieces dropped); any other text whole.
QStringList locationSegments(const QString &location);

// One placed text of the location row: a segment (with the path up to it) or a " > " separator,
// at its frame in the row's path container.
struct LocationPiece {
    QString text;
    QString targetPath; // segments only: segments 0..i joined by "/"
    bool separator = false;
    QRectF frame;
};
struct LocationLayout {
    QList<LocationPiece> pieces;
    double height = 20; // the container's height
};
inline constexpr double kLocationWidth = 200;
inline constexpr double kLocationLineHeight = 20;
inline constexpr double kLocationSegmentMaxWidth = 60;
inline constexpr double kLocationSeparatorWidth = 25;
// Segments wrap to a new line when they would pass 200 points (the first never wraps); a segment
// is its text width (in the 12-point system font, measured by `textWidth`) plus 5, at most 60.
LocationLayout layoutLocation(const QStringList &segments, const std::function<double(const QString &)> &textWidth);

// ---- folder details ------------------------------------------------------------------------------
inline const QString kErrorDomain = QStringLiteral("AFMainWindowController");
enum FolderDetailError {
    kInvalidFolderNode = -1,   // "无效的文件夹节点"
    kEmptyReply = -2,          // "响应数据为空"
    kRefused = -3,             // the reply's "error", else "msg", else "获取文件夹详情失败"
    kEmptyOrMalformed = -4,    // "API返回空数据或格式错误"
    kUnsupportedFormat = -5,   // "API返回格式不支持"
};
platform::Error folderDetailError(FolderDetailError code, const QString &description = {});

struct FolderDetail {
    QVariantMap record; // dir_cnt, file_cnt, size, ctime, utime, open_time, remark: each only when sent
    platform::OptionalError error;
};
// A reply body (none: no body): an object, or an array whose first element is one.
FolderDetail parseFolderDetail(const std::optional<QByteArray> &body);

// What a folder detail record changes: new values by row title, the remark in the label colour.
struct Update {
    QString title;
    QString value;
    bool labelColour = false;
    bool operator==(const Update &) const = default;
};
QList<Update> folderDetailUpdates(const QVariantMap &record, const Formatters &formatters);

} // namespace AFDetailContent

// The keys that the drive list and grid hand to the window, by the key's position (macOS virtual
// key codes) with Command (Ctrl here) as the menus read it; other modifiers are not looked at.
namespace AFDetailKeys {

enum class Action { PassOn, Open, Delete, Copy, Cut, Paste, ToggleDetailPanel, Rename };

// `selectedRow`/`rowCount`: the selection that Return renames (-1: none).
Action actionForKey(quint16 keyCode, quint64 modifierFlags, qint64 selectedRow, qint64 rowCount);

} // namespace AFDetailKeys
