// The family share table's row menu: copy the name, choose a folder, the share-setting sheet and
// the end-of-share sheet. Every item acts on the selected row.
#include "share/windows/AFFamilyShareViewController.h"

#include "fileactions/core/AFFamilyShare.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcFamilySharePage)

using platform::ui::AlertFirstButtonReturn;
using platform::ui::AlertStyle;

// The actions carry no row. A click runs its slot without arguments, and the slot asks
// selectedItem() at that moment, so a new item needs just a title, an object name and a slot of
// the same shape.
void AFFamilyShareViewController::setupMenu()
{
    // Made without a parent, so Qt's parent-child cleanup will not delete it.
    m_tableMenu = new QMenu;
    m_tableMenu->setObjectName(QStringLiteral("familyShareMenu"));
    const auto add = [this](const QString &title, const char *name, void (AFFamilyShareViewController::*action)()) {
        QAction *item = m_tableMenu->addAction(title);
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this, action);
    };
    add(QStringLiteral("复制"), "copyMenuItem", &AFFamilyShareViewController::copyMenuItemClicked);
    add(QStringLiteral("复制到..."), "copyToMenuItem", &AFFamilyShareViewController::copyToMenuItemClicked);
    m_tableMenu->addSeparator();
    add(QStringLiteral("设置共享"), "setShareMenuItem", &AFFamilyShareViewController::setShareMenuItemClicked);
    add(QStringLiteral("取消共享"), "cancelShareMenuItem", &AFFamilyShareViewController::cancelShareMenuItemClicked);
    // Without this policy the view does not emit customContextMenuRequested and the menu would not
    // open.
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the position comes in viewport coordinates, so the viewport has to map it
    // to the screen. popup() returns at once; the chosen action arrives later through triggered.
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_tableView && m_tableMenu)
            m_tableMenu->popup(m_tableView->viewport()->mapToGlobal(pos));
    });
}

QMenu *AFFamilyShareViewController::tableMenu() const { return m_tableMenu; }

// Turns the first selected row into its entry, or null when there is no view, no selection or no
// such row. The four menu slots start here and do nothing on null. They get the entry, not the row
// number, so a list that changes later cannot turn a pending action to another share.
AFFamilyShareItemPtr AFFamilyShareViewController::selectedItem() const
{
    if (!m_tableView)
        return nullptr;
    const QList<qint64> rows = m_tableView->selectedRows();
    // isEmpty() must come first, since first() may not be called on an empty list. With three
    // entries, row 2 gives the last one and row 3 gives null.
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= m_currentItems.size())
        return nullptr;
    return m_currentItems.at(rows.first());
}

// Puts the name alone on the clipboard as text, in place of what was there.
void AFFamilyShareViewController::copyMenuItemClicked()
{
    const AFFamilyShareItemPtr item = selectedItem();
    if (!item)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(item->fileName());
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("已复制文件名: %1").arg(item->fileName());
}

void AFFamilyShareViewController::copyToMenuItemClicked()
{
    const AFFamilyShareItemPtr item = selectedItem();
    if (!item)
        return;
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("复制到功能 - 文件: %1").arg(item->fileName());
    platform::ui::OpenPanel::Options options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.prompt = QStringLiteral("选择");
    options.message = QStringLiteral("选择要复制 \"%1\" 到的位置").arg(item->fileName());
    auto *panel = new platform::ui::OpenPanel(options, this);
    panel->begin([panel](int response, const QList<QUrl> &urls) {
        if (response == platform::ui::ModalResponseOK && !urls.isEmpty())
            qCInfo(lcFamilySharePage).noquote() << QStringLiteral("选择的目标路径: %1").arg(urls.first().toLocalFile());
        // Outside the condition, so the panel also goes after a cancelled choice. It is deleted in
        // a later turn because the panel may still be at work while it runs this handler.
        panel->deleteLater();
    });
}

void AFFamilyShareViewController::setShareMenuItemClicked()
{
    const AFFamilyShareItemPtr item = selectedItem();
    if (!item)
        return;
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("设置共享 - 文件: %1").arg(item->fileName());
    // Shared because the sheet outlasts this function: the handler does not use its copy of the
    // pointer, but that copy keeps the alert alive until the answer.
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("设置共享"));
    alert->setInformativeText(QStringLiteral("为 \"%1\" 设置共享选项").arg(item->fileName()));
    alert->addButtonWithTitle(QStringLiteral("确定"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    alert->beginSheetModalForWindow(view()->window(), [alert](int response) {
        if (response == AlertFirstButtonReturn)
            qCInfo(lcFamilySharePage).noquote() << QStringLiteral("确认设置共享");
    });
}

// Asks before ending anything. The entry is captured when the sheet opens, so the share that ends
// is the one named in the question, whatever is selected by then.
void AFFamilyShareViewController::cancelShareMenuItemClicked()
{
    const AFFamilyShareItemPtr item = selectedItem();
    if (!item)
        return;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("取消共享"));
    alert->setInformativeText(QStringLiteral("确定要取消 \"%1\" 的共享吗？").arg(item->fileName()));
    // The order of the two buttons matters: the handler takes the first one as consent, so
    // swapping them would end the share on 保留.
    alert->addButtonWithTitle(QStringLiteral("取消共享"));
    alert->addButtonWithTitle(QStringLiteral("保留"));
    QPointer<AFFamilyShareViewController> weak(this);
    // The page is held by a QPointer, which turns null when the page is destroyed, so an open
    // sheet does not keep the page alive.
    alert->beginSheetModalForWindow(view()->window(), [alert, weak, item](int response) {
        if (response != AlertFirstButtonReturn || !weak)
            return;
        // Once the sheet has gone: a failure's alert is a window of its own.
        QTimer::singleShot(0, weak.data(), [weak, item] {
            if (weak)
                weak->cancelShareForItem(item);
        });
    });
}

// Ends the share of one's own folder with the request the drive's family-share menu sends; the
// tab then starts again, so the ended share leaves the list. Another member's share is not the
// user's to end: nothing is sent (its folder identifier belongs to the other member's drive).
void AFFamilyShareViewController::cancelShareForItem(const AFFamilyShareItemPtr &item)
{
    if (!item)
        return;
    qCInfo(lcFamilySharePage).noquote() << QStringLiteral("取消共享: %1").arg(item->fileName());
    // One's own entry without a folder identifier is turned away as well, since the request would
    // have nothing to name.
    if (item->isOthersShare() || item->shareFID().isEmpty()) {
        showAlertWithTitle(QStringLiteral("取消共享失败"), QStringLiteral("只能取消自己共享的文件夹"));
        return;
    }
    QPointer<AFFamilyShareViewController> weak(this);
    AFFamilyShare::send(AFFamilyShare::endRequest(item->shareFID()),
                        [weak, item](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                            if (!weak)
                                return;
                            // endReply() judges data and error together; the switch only acts on
                            // its verdict. Nothing means neither an alert nor a reload.
                            const AFFamilyShare::EndOutcome outcome = AFFamilyShare::endReply(data, error);
                            switch (outcome.next) {
                            case AFFamilyShare::EndOutcome::Next::Nothing:
                                return;
                            case AFFamilyShare::EndOutcome::Next::ShowFailure:
                                weak->showAlertWithTitle(QStringLiteral("取消共享失败"), outcome.message);
                                return;
                            case AFFamilyShare::EndOutcome::Next::Ended:
                                qCInfo(lcFamilySharePage).noquote() << QStringLiteral("已取消共享: %1").arg(item->fileName());
                                // The tab is read when the timer fires, not when the share ended:
                                // a user who changes tabs within this half second gets the new tab
                                // reloaded.
                                QTimer::singleShot(500, weak.data(), [weak] {
                                    if (weak)
                                        weak->tabButtonClicked(int(weak->currentTabType()));
                                });
                                return;
                            }
                        });
}
