#pragma once

#include "transferpages/AFReceiveRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The cloud-download task list without widgets: the service's task-list reply read into row
// records and totals, the status table, the tab filter, the deletion forms, what each cell shows
// and the choice of a row's icon.
namespace AFCloudDownloadRecords {

// Tasks a page when the reply names no usable "page_row".
constexpr qint64 kDefaultPageRow = 20;

// The three tabs, in their order on the page.
enum Tab : qint64 { TabDownloading = 0, TabFailed = 1, TabCompleted = 2 };
constexpr qint64 kTabCount = 3;

// ---- the status table ---------------------------------------------------------------------------
// "等待下载", "下载中 38%", "下载成功", "下载失败", "文件违规", "未知状态"; `status` is read as a
// 32-bit integer, none gives "未知状态".
QString formatTaskStatus(const QVariant &status, const QVariant &percentDone);
// "waiting", "downloading", "completed", "failed" or "unknown".
QString mapTaskStatusToLocal(const QVariant &status);
// Whether the tab lists a task of that status: 0, 1 and 3 under "正在下载", -1 under "下载失败",
// 2 under "完成记录"; any other status under no tab.
bool tabShowsStatus(qint64 tab, qint64 status);

// ---- the reply ------------------------------------------------------------------------------------
// One task row record from one element of the reply's "tasks".
QVariantMap rowRecord(const QVariantMap &task, const QDateTime &now = QDateTime::currentDateTime());

// One task of a reply as the page keeps it: the task object as sent and when it was read. Its
// row record (rowRecord) is made the first time a reader asks and then kept; copies share it. A
// reply of thousands of tasks is read without making thousands of records: only the rows on show
// and the rows acted on make theirs. Main thread only.
class TaskRow {
public:
    TaskRow() = default;
    TaskRow(const QJsonObject &task, const QDateTime &readAt);
    // The status the row record holds (0 when the task has none): what the tab filter reads.
    qint64 status() const;
    // The row record of rowRecord(); an empty map for a default-made row.
    const QVariantMap &record() const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};
using TaskRows = QList<TaskRow>;

// The rows of `rows` the tab lists, in order.
TaskRows filterByTab(const TaskRows &rows, qint64 tab);
// The row records of `rows`, in order.
QVariantList records(const TaskRows &rows);

struct Reply {
    // Set when the reply carries "count".
    std::optional<qint64> totalCount;
    std::optional<qint64> totalPages;
    // Set when the reply carries a "tasks" array; elements that are not objects are skipped.
    std::optional<TaskRows> rows;
    // The first task object of the list as sent (logged once per process).
    QVariantMap firstTask;
};
// The reply, or nothing for one that changes nothing (not a JSON object, "state" not true).
std::optional<Reply> parseReply(const QByteArray &data, const QDateTime &now = QDateTime::currentDateTime());
// Pages for `count` tasks at `pageRow` a page (a missing, zero or negative page_row counts as
// the default): at least 1.
qint64 pageCount(qint64 count, const QVariant &pageRow);

// ---- the deletion forms -----------------------------------------------------------------------
// "hash[i]=<info_hash>&" for each record that has one, i its position in `records` (records
// without one leave a gap), then "flag=1" or "flag=0". Values go through the strict escaper.
QByteArray deletionForm(const QVariantList &records, bool alsoDeleteFiles);
// "flag=1" or "flag=0".
QByteArray clearForm(bool alsoDeleteFiles);

// ---- what the cells show ------------------------------------------------------------------------
enum class Tone { Secondary, Green, Red, Orange };

struct ProgressLook {
    bool showsBar = false;  // a downloading task: bar and percent label
    double percent = 0;     // the bar's filled share, 0 to 100
    QString text;           // the label
    QString iconName;       // without a bar
    Tone tone = Tone::Secondary;
};
ProgressLook progressLook(const QVariantMap &record);

enum class RowButton { Open, View, Retry, Copy, Delete };
// The action cell's buttons, in order: a finished task (2) the open button and "查看", a failed
// one (-1) "重试", every task "复制" and "删除".
QList<RowButton> actionButtons(qint64 status);
QString buttonTitle(RowButton button);

// Where "查看" leads: a folder row into its own folder, a file row to the folder holding it with
// the file selected; "0" (the drive root) when the folder is not known.
struct ViewTarget {
    QString folderID;
    QString fileID; // empty: nothing to select
    bool operator==(const ViewTarget &) const = default;
};
ViewTarget viewTarget(const QVariantMap &record);

// ---- the icon of the name column ------------------------------------------------------------------
struct IconChoice {
    enum class Source {
        Icon,           // the named icon of the icon manager
        SystemFolder,   // the desktop's folder image
        Extension,      // the desktop's icon for the type of `extension`
    };
    Source source = Source::Extension;
    QString iconName;
    QString extension;
    bool operator==(const IconChoice &) const = default;
};
// What the choice may ask about the icons at hand (the receive list's questions).
using IconLookup = AFReceiveRecords::IconLookup;
// Several files, folder (family share), video, the task's own icon, the extension's icon, the
// desktop's icon for the extension: the first that gives a picture.
IconChoice chooseIcon(const QVariantMap &record, const IconLookup &lookup);

// "4k", "1080p", "high", "standard", "original" from words in the name, in that order of
// precedence; nothing when none is there.
std::optional<QString> parseVideoQualityFromFileName(const QString &name);

// The lower-cased extension of the name's last path component ("" when there is none; a leading
// dot alone does not make one).
QString pathExtension(const QString &name);

} // namespace AFCloudDownloadRecords
