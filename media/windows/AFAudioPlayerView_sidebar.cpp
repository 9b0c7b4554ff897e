/*
 * Runs the playlist sidebar and the popover list of the audio view, and reports the track a user
 * picks to the view's delegate. m_musicFiles and m_currentMusicFile are the data;
 * reloadSidebarTable rebuilds the table rows from them. Changes the code makes to the table raise
 * the same selection signal as a click, so m_isUpdatingSelection is set around them and
 * tableViewSelectionDidChange ignores what arrives meanwhile. m_sidebarVisible holds the state
 * being aimed at, while animateSidebar brings the widgets there. setupSidebar comes before the
 * rest, as it creates the table and the popover's delegate.
 */
#include "media/windows/AFAudioPlayerView.h"

#include "media/windows/AFAudioListRowDelegate.h"
#include "media/windows/AFMusicListView.h"
#include "platform/ui/colors.h"
#include "platform/ui/popover.h"

#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTableWidget>
#include <QVariantAnimation>

Q_DECLARE_LOGGING_CATEGORY(lcAudioPlayerView)

namespace {
constexpr int kSidebarRowHeight = 44;
constexpr int kSidebarColumnWidth = 240;

QString logName(const AFFileInfoPtr &file)
{
    // Entries in the list may be null, and the log lines must not dereference them.
    return file ? file->name() : QStringLiteral("(null)");
}
} // namespace

// The view answers its popover list through this, so that the list holds it weakly.
class AFAudioPlayerView::MusicListDelegate : public AFMusicListViewDelegate {
public:
    explicit MusicListDelegate(AFAudioPlayerView *view) : m_view(view) {}
    void musicListViewDidSelectFileInfo(AFMusicListView *list, const AFFileInfoPtr &fileInfo) override
    {
        // The QPointer is null once the view has been destroyed, and a late call from the list
        // then does nothing.
        if (m_view)
            m_view->musicListViewDidSelectFileInfo(list, fileInfo);
    }

private:
    QPointer<AFAudioPlayerView> m_view;
};

void AFAudioPlayerView::setupSidebar()
{
    auto *title = new QLabel(QStringLiteral("播放列表"), m_sidebarView);
    title->setObjectName(QStringLiteral("sidebarTitleLabel"));
    title->setFont(platform::ui::boldSystemFont(16));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(palette);
    // Taking 30 off the sidebar's width leaves a margin of 15 on the left and on the right.
    title->setGeometry(15, 15, kSidebarWidth - 30, 25);

    m_sidebarTableView = new QTableWidget(0, 1, m_sidebarView);
    m_sidebarTableView->setObjectName(QStringLiteral("sidebarTableView"));
    m_sidebarTableView->setFrameShape(QFrame::NoFrame);
    m_sidebarTableView->setShowGrid(false);
    m_sidebarTableView->horizontalHeader()->hide();
    m_sidebarTableView->verticalHeader()->hide();
    m_sidebarTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_sidebarTableView->verticalHeader()->setDefaultSectionSize(kSidebarRowHeight);
    m_sidebarTableView->setColumnWidth(0, kSidebarColumnWidth);
    m_sidebarTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sidebarTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebarTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sidebarTableView->setFocusPolicy(Qt::NoFocus);
    m_sidebarTableView->setStyleSheet(
        QStringLiteral("QTableWidget { background: transparent; selection-background-color: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0px; }"));
    m_sidebarTableView->viewport()->setAutoFillBackground(false);
    AFAudioListRowDelegate::Style style;
    style.textLeft = 15;
    style.textRightInset = 15;
    // With a text height of 20 in a row of 44, a top of 12 leaves 12 below, which centres the
    // name.
    style.textTop = 12;
    style.textHeight = 20;
    style.elide = Qt::ElideMiddle;
    style.showsSelection = false;
    m_sidebarTableView->setItemDelegate(new AFAudioListRowDelegate(style, m_sidebarTableView));
    // Connected to the selection model, so it fires for selectRow and for removed rows as well as
    // for clicks; the handler has to sort them out by m_isUpdatingSelection.
    connect(m_sidebarTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // The popover's list holds its delegate weakly, so this member is what keeps the delegate
    // alive. It must exist before createMusicListPopover hands it over.
    m_musicListDelegate = std::make_shared<MusicListDelegate>(this);
}

// ---- filling and marking -----------------------------------------------------------------------

void AFAudioPlayerView::reloadSidebarTable()
{
    // Rebuilding the rows is the view's own change of the table, never a user's choice.
    const bool wasUpdating = m_isUpdatingSelection;
    m_isUpdatingSelection = true;
    // Surplus rows from a longer list go away here with their items, which can alter the
    // selection; the flag is therefore already set.
    m_sidebarTableView->setRowCount(int(m_musicFiles.size()));
    const QString currentName = m_currentMusicFile ? m_currentMusicFile->name() : QString();
    for (int row = 0; row < m_musicFiles.size(); ++row) {
        const AFFileInfoPtr &file = m_musicFiles.at(row);
        // The mark goes by name, and a null entry gets an empty, unmarked row, so that row numbers
        // keep matching the indexes of m_musicFiles.
        const bool current = m_currentMusicFile && file && file->name() == currentName;
        auto *item = new QTableWidgetItem(file ? file->name() : QString());
        item->setData(Qt::UserRole, current);
        item->setFont(current ? platform::ui::boldSystemFont(13) : platform::ui::systemFont(13));
        item->setForeground(current ? platform::ui::systemBlueColor() : QColor(Qt::white));
        if (current)
            item->setBackground(QColor::fromRgbF(0.2f, 0.4f, 0.8f, 0.3f));
        // The table takes ownership of the item and deletes the one that was in this cell before.
        m_sidebarTableView->setItem(row, 0, item);
    }
    // The earlier value is put back instead of false, because callers such as
    // updateSidebarHighlight have set the flag themselves and still need it after this returns.
    m_isUpdatingSelection = wasUpdating;
}

void AFAudioPlayerView::selectSidebarRowByName(const AFFileInfoPtr &currentFile)
{
    if (!currentFile)
        return;
    for (int row = 0; row < m_musicFiles.size(); ++row) {
        // The first row with the same name wins, and null entries are passed over. If no name
        // matches, selection and scroll position stay as they are.
        if (m_musicFiles.at(row) && m_musicFiles.at(row)->name() == currentFile->name()) {
            qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 选中当前文件索引: %1").arg(row);
            const bool wasUpdating = m_isUpdatingSelection;
            // selectRow emits the selection change before it returns. Without the flag it would be
            // handled as a user's choice and the delegate would be told to play the file.
            m_isUpdatingSelection = true;
            m_sidebarTableView->selectRow(row);
            m_isUpdatingSelection = wasUpdating;
            m_sidebarTableView->scrollTo(m_sidebarTableView->model()->index(row, 0));
            return;
        }
    }
}

void AFAudioPlayerView::showMusicListWithFiles(const QList<AFFileInfoPtr> &files, const AFFileInfoPtr &currentFile)
{
    m_musicFiles = files;
    m_currentMusicFile = currentFile;
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] showMusicListWithFiles 被调用");
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 传入音乐文件数量: %1").arg(files.size());
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 当前文件: %1").arg(logName(currentFile));
    // The stored list has been replaced by now, even with an empty one. The next
    // showOrHideMusicList that finds the sidebar hidden then asks the delegate for files again.
    if (files.isEmpty()) {
        qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 警告: 音乐列表为空，不显示侧边栏");
        return;
    }
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 正在更新侧边栏表格数据...");
    // The rows are rebuilt first because the selection looks for its row in the table, and the
    // sidebar appears only once both are done.
    reloadSidebarTable();
    selectSidebarRowByName(currentFile);
    showSidebar();
}

void AFAudioPlayerView::updateSidebarData(const QList<AFFileInfoPtr> &files, const AFFileInfoPtr &currentFile)
{
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] updateSidebarData 被调用，仅更新数据不重新显示");
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 传入音乐文件数量: %1").arg(files.size());
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 当前文件: %1").arg(logName(currentFile));
    m_musicFiles = files;
    m_currentMusicFile = currentFile;
    if (!m_sidebarVisible)
        return;
    reloadSidebarTable();
    selectSidebarRowByName(currentFile);
}

void AFAudioPlayerView::updateSidebarHighlight(const AFFileInfoPtr &fileInfo)
{
    if (!fileInfo || !m_sidebarVisible)
        return;
    // Covers the whole update, including the rebuild below. No row is selected here: the playing
    // file is marked by its colours and scrolled into view.
    m_isUpdatingSelection = true;
    m_currentMusicFile = fileInfo;
    int found = -1;
    // The row to scroll to is found by fileID, unlike the mark in reloadSidebarTable, which
    // compares names. The search ends at the first match.
    for (int row = 0; row < m_musicFiles.size() && found < 0; ++row)
        if (m_musicFiles.at(row) && m_musicFiles.at(row)->fileID() == fileInfo->fileID())
            found = row;
    reloadSidebarTable();
    if (found >= 0)
        m_sidebarTableView->scrollTo(m_sidebarTableView->model()->index(found, 0));
    m_isUpdatingSelection = false;
}

void AFAudioPlayerView::tableViewSelectionDidChange()
{
    if (m_isUpdatingSelection)
        return;
    // Clearing a selection also raises the signal, and there is nothing to play in that case.
    const QModelIndexList selected = m_sidebarTableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_musicFiles.size())
        return;
    // Kept in a local and not as a reference into m_musicFiles, since a delegate that calls
    // updateSidebarData replaces that list during the call below.
    const AFFileInfoPtr file = m_musicFiles.at(row);
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[侧边栏] 用户选择了文件: %1").arg(logName(file));
    m_isUpdatingSelection = true;
    m_currentMusicFile = file;
    reloadSidebarTable();
    // The flag is cleared before the delegate is told, so the delegate call runs outside the table
    // update.
    m_isUpdatingSelection = false;
    // The delegate is held weakly. Locking it keeps it alive for the length of the call, and one
    // that is gone is skipped.
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidSelectMusicFile(this, file);
}

// ---- showing and hiding ------------------------------------------------------------------------

void AFAudioPlayerView::showOrHideMusicList()
{
    // Three outcomes: a shown sidebar is hidden, a hidden one with files in m_musicFiles is shown
    // at once, and with no files the delegate is told of the click.
    if (m_sidebarVisible)
        return hideSidebar();
    if (!m_musicFiles.isEmpty()) {
        qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表视图] 直接显示侧边栏，不重新加载音乐列表");
        return showSidebar();
    }
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidClickPlaylist(this);
}

void AFAudioPlayerView::showSidebar()
{
    if (m_sidebarVisible)
        return;
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[侧边栏] 显示侧边栏");
    // Set as the animation starts, not when it ends, so that another click during the movement
    // turns it round and the finished handler can see which state is wanted.
    m_sidebarVisible = true;
    // The widget has to be visible before its opacity is animated, or the fade could not be seen.
    m_sidebarView->show();
    animateSidebar(true);
}

void AFAudioPlayerView::hideSidebar()
{
    if (!m_sidebarVisible)
        return;
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[侧边栏] 隐藏侧边栏");
    m_sidebarVisible = false;
    // The widget itself stays visible during the fade; the finished handler in animateSidebar
    // hides it.
    animateSidebar(false);
}

// Over 0.3 s, eased at both ends: the main area's leading edge, the sidebar's opacity and the
// window's width, which grows or shrinks by the sidebar's width on the right so that the main area
// keeps its size. A change that comes while one runs first brings that one to its end.
void AFAudioPlayerView::animateSidebar(bool show)
{
    if (m_sidebarAnimation) {
        // Jumping to the end gives the window its full target width before the next animation
        // reads it. If a show from 900 were merely stopped halfway, at 900 + kSidebarWidth / 2,
        // the hide after it would end at 900 - kSidebarWidth / 2 instead of 900.
        m_sidebarAnimation->setCurrentTime(m_sidebarAnimation->totalDuration());
        m_sidebarAnimation->stop();
        // Deletes the group together with its child animations. A group that ended by itself is
        // also kept until the next change removes it here.
        delete m_sidebarAnimation.data();
    }
    auto *group = new QParallelAnimationGroup(this);
    m_sidebarAnimation = group;

    auto *leading = new QPropertyAnimation(this, "mainContentLeading", group);
    leading->setDuration(kSidebarAnimationMs);
    leading->setEasingCurve(QEasingCurve::InOutQuad);
    leading->setStartValue(m_mainContentLeading);
    leading->setEndValue(double(show ? kSidebarWidth : 0));

    auto *effect = new QGraphicsOpacityEffect(m_sidebarView);
    // The opacity is set before the effect is attached, so a sidebar that is being shown does not
    // flash up opaque before the first step.
    effect->setOpacity(show ? 0.0 : 1.0);
    m_sidebarView->setGraphicsEffect(effect);
    auto *opacity = new QPropertyAnimation(effect, "opacity", group);
    opacity->setDuration(kSidebarAnimationMs);
    opacity->setEasingCurve(QEasingCurve::InOutQuad);
    opacity->setStartValue(show ? 0.0 : 1.0);
    opacity->setEndValue(show ? 1.0 : 0.0);

    if (QWidget *window = this->window()) {
        const int from = window->width();
        // The lower bound of 1 keeps the width positive when the window is narrower than the
        // sidebar.
        const int to = qMax(1, from + (show ? kSidebarWidth : -kSidebarWidth));
        auto *width = new QVariantAnimation(group);
        width->setDuration(kSidebarAnimationMs);
        width->setEasingCurve(QEasingCurve::InOutQuad);
        width->setStartValue(from);
        width->setEndValue(to);
        // The connection ends with this view, not with the window, so the window is watched
        // separately.
        QPointer<QWidget> target(window);
        connect(width, &QVariantAnimation::valueChanged, this, [target](const QVariant &value) {
            if (target)
                target->resize(value.toInt(), target->height());
        });
        group->addAnimation(width);
    }
    group->addAnimation(leading);
    group->addAnimation(opacity);
    connect(group, &QAbstractAnimation::finished, this, [this] {
        // Taking the effect off deletes it, and the sidebar paints directly again instead of
        // through the effect.
        m_sidebarView->setGraphicsEffect(nullptr);
        // A hide brought to its end by a show that followed it leaves the sidebar shown.
        if (!m_sidebarVisible)
            m_sidebarView->hide();
    });
    group->start();
}

// ---- the popover list --------------------------------------------------------------------------

void AFAudioPlayerView::createMusicListPopover()
{
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表弹窗] 开始创建音乐列表弹窗...");
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表弹窗] 创建AFMusicListView...");
    // Only one popover is kept: an earlier one goes before its replacement is made, and on the
    // first call deleting null does nothing.
    delete m_musicListPopover;
    m_musicListView = new AFMusicListView(QRect(0, 0, 300, 400));
    m_musicListView->setDelegate(m_musicListDelegate);
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表弹窗] AFMusicListView创建完成: %1").arg(quintptr(m_musicListView), 0, 16);
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表弹窗] 创建NSPopover...");
    m_musicListPopover = new platform::ui::Popover(this);
    m_musicListPopover->setContentView(m_musicListView);
    m_musicListPopover->setContentSize(300, 400);
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("[音乐列表弹窗] NSPopover创建完成: %1").arg(quintptr(m_musicListPopover), 0, 16);
}

void AFAudioPlayerView::musicListViewDidSelectFileInfo(AFMusicListView *, const AFFileInfoPtr &fileInfo)
{
    // The popover is closed before the delegate hears of the choice, so it is out of the way
    // whatever the delegate does next.
    if (m_musicListPopover && m_musicListPopover->isShown())
        m_musicListPopover->close();
    m_currentMusicFile = fileInfo;
    if (auto delegate = m_delegate.lock())
        delegate->audioPlayerViewDidSelectMusicFile(this, fileInfo);
}
