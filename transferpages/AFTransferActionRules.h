#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class AFTransferTask;

// What the transfer page's row actions show and ask of the engines, decided without any widget:
// the two context menus' items for a row, the engine calls of start/pause/resume/retry for the
// menu, the row buttons and the bulk buttons, and the rows a bulk action works on.
namespace AFTransferActionRules {

// One call on a transfer engine, in the order the action makes them.
enum class EngineCall { Start, Pause, Retry, RetryFolder, Cancel, Remove };
QString engineCallName(EngineCall call); // "start", "pause", ... (logs and tests)

// ---- context menus ---------------------------------------------------------------------------

// The first item's action: start/pause/resume/retry, or reveal the finished download / say that
// the upload is done.
enum class FirstItemAction { StartStop, Open };

struct MenuState {
    bool rowValid = false;            // false: every item but the separators disabled
    QString firstTitle;
    bool firstEnabled = false;
    FirstItemAction firstAction = FirstItemAction::StartStop;
    bool locationEnabled = false;     // download "在Finder中显示", upload "显示文件位置"
    bool errorDetailVisible = false;  // download "查看错误详情" (shown and enabled together)
    bool deleteEnabled = false;
};

// The download menu for a row (nullptr: no row under the pointer) and its task as the engine
// holds it (nullptr: the engine no longer knows it). The first item follows the row's status.
MenuState downloadMenuState(const QVariantMap *row, const AFTransferTask *task);
// The upload menu; `localFileExists` tells whether something exists at the task's local path.
MenuState uploadMenuState(const QVariantMap *row, const AFTransferTask *task, bool localFileExists);

// A completed folder task that has children of which none completed: it reads "重试".
bool isFolderWithoutCompletedChild(const AFTransferTask &task);
// The error-details entry of a download: a folder task with failed children, or with children
// and a failed, partial, or completed-without-any-completed-child status.
bool showsErrorDetail(const AFTransferTask &task);

// ---- start, pause, resume, retry ---------------------------------------------------------------

// The menu's start/pause of a download, by the task's current status in the engine.
QList<EngineCall> downloadStartStopCalls(const AFTransferTask &task);
// The menu's start/pause of an upload, by the row's status.
QList<EngineCall> uploadStartStopCalls(qint64 rowStatus);

// The row buttons use the menu's calls: the pause button only pauses, the resume button never
// pauses (a row drawn before its task moved on does not turn a pause into a start).
QList<EngineCall> downloadRowButtonCalls(const AFTransferTask &task, bool pauseButton);
QList<EngineCall> uploadRowButtonCalls(qint64 rowStatus, bool pauseButton);

// Bulk buttons. Uploads go by the row's status, downloads by the task's current status.
QList<EngineCall> bulkStartUploadCalls(qint64 rowStatus);   // 0, 3 start; 5, 6 retry
QList<EngineCall> bulkPauseUploadCalls(qint64 rowStatus);   // 0, 1 pause (the engine pauses running ones)
QList<EngineCall> bulkStartDownloadCalls(qint64 taskStatus); // 0, 3, 5 start
QList<EngineCall> bulkPauseDownloadCalls(qint64 taskStatus); // 1 pause

// The delete button of a download row: a waiting or running download is cancelled first.
QList<EngineCall> downloadRowDeleteCalls(qint64 taskStatus);

// ---- bulk targets ------------------------------------------------------------------------------

// The checked rows in table order, or every row when none is checked (a copy taken now).
QVariantList bulkTargetRows(const QVariantList &rows);
// The task identifiers of the target rows, rows without one skipped.
QStringList bulkTargetTaskIDs(const QVariantList &rows);

// The texts of a bulk action's alerts: for an empty tab, and the delete confirmation.
struct AlertText {
    QString message;
    QString informative;
};
enum class BulkVerb { Pause, Start, Delete };
AlertText emptyTabAlert(BulkVerb verb, bool download);
AlertText deleteAllConfirmation(const QVariantList &rows, bool download);

} // namespace AFTransferActionRules
