// The windows that explain a failed folder download: the error summary with its two follow-ups,
// the retry of the failed files and the detailed log.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "platform/ui/colors.h"
#include "transfer/AFTransferTask.h"
#include "transferpages/AFFolderErrorSummary.h"
#include "transferpages/AFTransferActions_p.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

using namespace transferactions;
using platform::ui::AlertStyle;

namespace {

constexpr QSize kLogWindowSize(600, 400);
constexpr QSize kLogWindowMinimum(400, 300);

} // namespace

void AFTransferPage::showFolderDownloadErrorDetails(const AFTransferTaskPtr &task)
{
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    const QString text = AFFolderErrorSummary::summaryText(*task);
    QPointer<AFTransferPage> weakSelf(this);
    platform::runOnMain([weakSelf, task, text] {
        if (!weakSelf)
            return;
        platform::ui::Alert alert;
        alert.setAlertStyle(AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("文件夹下载错误详情"));
        alert.setInformativeText(text);
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.addButtonWithTitle(QStringLiteral("重试失败文件"));
        alert.addButtonWithTitle(QStringLiteral("查看详细日志"));
        const int response = alert.runModal();
        if (!weakSelf)
            return;
        if (response == platform::ui::AlertSecondButtonReturn)
            weakSelf->retryFailedFilesInFolderTask(task);
        else if (response == platform::ui::AlertThirdButtonReturn)
            weakSelf->showDetailedLogForFolderTask(task);
    });
}

void AFTransferPage::retryFailedFilesInFolderTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    engines(transferPageState()).callDownloadEngine(AFTransferActionRules::EngineCall::Retry, task);
    const QString name = task->taskName();
    platform::runOnMain([name] {
        showNotice(AlertStyle::Informational, QStringLiteral("重试已启动"), AFFolderErrorSummary::retryStartedText(name));
    });
}

void AFTransferPage::showDetailedLogForFolderTask(const AFTransferTaskPtr &task)
{
    if (!task)
        return;
    // The window is its own: it lives until the user closes it and is deleted then.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("folderDownloadLogWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(AFFolderErrorSummary::logWindowTitle(task->taskName()));
    window->resize(kLogWindowSize);
    window->setMinimumSize(kLogWindowMinimum);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("folderDownloadLogText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    text->setFont(font);
    text->setPlainText(AFFolderErrorSummary::detailedLogText(*task));
    layout->addWidget(text);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(kLogWindowSize.width() / 2, kLogWindowSize.height() / 2));
    window->show();
    window->raise();
    window->activateWindow();
}

QString AFTransferPage::statusStringForTask(const AFTransferTaskPtr &task) const
{
    return task ? AFFolderErrorSummary::statusStringForTask(*task) : QStringLiteral("未知");
}
