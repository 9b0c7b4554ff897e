/*
 * Runs the listen detail page: a header with title, count and buttons above a table of files.
 * Building the view starts a chain of up to three requests, each reply deciding through
 * AFListenDetailRules whether to read, try the next address or stop. A reply that is read fills
 * m_audioFiles, the one list behind the table's rows, the count and playback. Selecting a row, its
 * play button and the play-all button all hand the shared player a playlist of just the audio
 * files. Going back is only announced, by a notification.
 */
#include "media/windows/AFListenDetailViewController.h"

#include "media/AFAudioPlayerManager.h"
#include "media/windows/AFMediaTabBar.h"
#include "model/AFReplyValue.h"
#include "net/AFNetworkManager.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcListenDetail, "halvern.media.listen.detail")

using AFListenDetailRules::Step;

QLabel *makeTextField(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

// Only stores the item; widgets and requests wait until loadView runs.
AFListenDetailViewController::AFListenDetailViewController(const QVariantMap &audioInfo, QObject *parent)
    : AFPageViewController(QStringLiteral("listenDetailPage"), parent), m_audioInfo(audioInfo)
{
}

AFListenDetailViewController::~AFListenDetailViewController() = default;

void AFListenDetailViewController::loadView(QWidget *view)
{
    view->resize(800, 600);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(view);
    header->setObjectName(QStringLiteral("listenDetailHeader"));
    header->setFixedHeight(60);
    platform::ui::Layer::of(header)->setBackgroundColor(platform::ui::controlBackgroundColor());
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(20);

    m_backButton = new QPushButton(QStringLiteral("返回"), header);
    m_backButton->setObjectName(QStringLiteral("listenDetailBackButton"));
    connect(m_backButton, &QPushButton::clicked, this, [this] { backButtonClicked(); });

    const QString title = AFReplyValue::stringValue(m_audioInfo.value(QStringLiteral("title")));
    // An item without a usable title still gets a heading, the general name for an audio
    // collection.
    m_titleLabel = makeTextField(title.isEmpty() ? QStringLiteral("音频合集") : title, platform::ui::systemFont(18, QFont::Medium), header);
    m_titleLabel->setObjectName(QStringLiteral("listenDetailTitle"));

    // This is the count the item itself claims. It stands until processFilesResponse replaces it
    // with the number of files actually listed.
    const QVariant count = m_audioInfo.value(QStringLiteral("files_count"));
    const QString countText = count.isValid() && !count.isNull() ? AFReplyValue::stringValue(count) : QStringLiteral("0");
    m_countLabel = makeTextField(QStringLiteral("共%1个文件").arg(countText), platform::ui::systemFont(14), header);
    m_countLabel->setObjectName(QStringLiteral("listenDetailCount"));
    QPalette palette = m_countLabel->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_countLabel->setPalette(palette);

    m_playAllButton = new QPushButton(QStringLiteral("播放全部"), header);
    m_playAllButton->setObjectName(QStringLiteral("listenDetailPlayAllButton"));
    connect(m_playAllButton, &QPushButton::clicked, this, [this] { playAllButtonClicked(); });

    row->addWidget(m_backButton, 0, Qt::AlignVCenter);
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_countLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_playAllButton, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    m_tableView = new platform::ui::TableView(view);
    m_tableView->setObjectName(QStringLiteral("listenDetailTable"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setHorizontalGridColor(platform::ui::separatorColor());
    m_tableView->setColumns({{QStringLiteral("index"), QStringLiteral("#"), 50},
                             {QStringLiteral("title"), QStringLiteral("标题"), 500, true},
                             {QStringLiteral("duration"), QStringLiteral("时长"), 100},
                             {QStringLiteral("action"), QStringLiteral("操作"), 100}});
    // The page answers the table's questions about rows and cells from m_audioFiles, so each
    // change to that list needs a reloadData.
    m_tableView->setDataSource(this);
    connect(m_tableView, &platform::ui::TableView::selectionDidChange, this, [this] {
        const QList<qint64> rows = m_tableView->selectedRows();
        // A selection that was cleared leaves no row to play.
        if (!rows.isEmpty())
            playAudioAtIndex(rows.first());
    });
    layout->addWidget(m_tableView, 1);

    // Comes last because the reply handler writes to m_countLabel and m_tableView, which must
    // exist by then.
    loadAudioFiles();
}

qint64 AFListenDetailViewController::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_audioFiles.size();
}

QWidget *AFListenDetailViewController::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    // The row may not match the current list, so it is checked before it is used as an index.
    if (row < 0 || row >= m_audioFiles.size())
        return nullptr;
    const AFAudioInfoPtr &file = m_audioFiles.at(row);
    if (column == QLatin1String("action")) {
        // The button's callback may be called after the page is gone, so it holds a guarded
        // pointer. It keeps the row number rather than the track, and playAudioAtIndex checks that
        // number against the list as it is at the time of the click.
        QPointer<AFListenDetailViewController> self(this);
        return AFMediaTabBar::makePlayButtonCell(QStringLiteral("listenDetailPlayButton"), row, [self, row] {
            if (self)
                self->playAudioAtIndex(row);
        });
    }
    QString text;
    Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft;
    if (column == QLatin1String("index")) {
        // Rows count from 0, the numbers shown from 1.
        text = QString::number(row + 1);
        alignment = Qt::AlignCenter;
    } else if (column == QLatin1String("title")) {
        text = file->title();
    } else if (column == QLatin1String("duration")) {
        // audioFromEntry takes no duration from a file entry, so the column shows the placeholder
        // in each row.
        text = QStringLiteral("--:--");
    }
    auto *label = makeTextField(text, platform::ui::systemFont(13), nullptr);
    label->setAlignment(alignment);
    label->setContentsMargins(4, 0, 4, 0);
    // Lets a press fall through the text to the table, where it can select the row and so start
    // playback.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void AFListenDetailViewController::loadAudioFiles()
{
    // Kept in a member because the fallback steps build their addresses from the same identifier
    // later on.
    m_listID = AFListenDetailRules::listIdentifier(m_audioInfo);
    if (m_listID.isEmpty()) {
        // Nothing names the list: no address would find it.
        qCInfo(lcListenDetail).noquote() << QStringLiteral("⚠️ 听单没有标识，不加载文件");
        return;
    }
    // The only entry into the chain; the later steps are sent from handleStepReply.
    sendStep(Step::Listen);
}

void AFListenDetailViewController::sendStep(Step step)
{
    // The address is built once, so that the one logged is exactly the one requested.
    const QString address = AFListenDetailRules::address(step, m_listID);
    switch (step) {
    case Step::Listen:
        qCInfo(lcListenDetail).noquote() << QStringLiteral("🎵 获取听单详情（方式1）: %1").arg(address);
        break;
    case Step::ListenDetail:
        qCInfo(lcListenDetail).noquote() << QStringLiteral("🎵 尝试备用API（方式2）: %1").arg(address);
        break;
    case Step::MultimediaFiles:
        qCInfo(lcListenDetail).noquote() << QStringLiteral("🎵 尝试最后备用API（方式3）: %1").arg(address);
        break;
    }
    // The reply may arrive after the page was closed. The step travels with the callback, so the
    // page needs no member to remember which request is pending.
    QPointer<AFListenDetailViewController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(address, QStringLiteral("GET"), {}, std::nullopt,
                                                   [self, step](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handleStepReply(step, data, error);
                                                   });
}

void AFListenDetailViewController::handleStepReply(Step step, const std::optional<QByteArray> &data,
                                                   const platform::OptionalError &error)
{
    using AFListenDetailRules::ReplyKind;
    QJsonObject reply;
    // An error takes precedence over any data. Without an error, missing data is treated as an
    // empty body, which classify reports as NotJSON.
    const ReplyKind kind = error ? ReplyKind::TransportError : AFListenDetailRules::classify(data.value_or(QByteArray()), &reply);
    // The decision is made here from step and kind alone; the switch that follows only logs, so
    // changing its messages cannot alter the chain.
    const AFListenDetailRules::Action action = AFListenDetailRules::actionAfter(step, kind);
    const QString errorText = error ? error->localizedDescription : QString();
    switch (step) {
    case Step::Listen:
        if (kind == ReplyKind::TransportError)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 加载合集文件失败: %1").arg(errorText);
        else if (kind == ReplyKind::NotJSON)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 解析响应失败: %1").arg(QStringLiteral("不是 JSON 对象"));
        else if (kind == ReplyKind::StateNotTrue) {
            // classify has filled reply in this case, so the server's own message can be logged;
            // an unknown-error text stands in when it is empty.
            const QString message = AFReplyValue::stringValue(reply.value(QStringLiteral("error")));
            qCWarning(lcListenDetail).noquote()
                << QStringLiteral("⚠️ API方式1失败: %1").arg(message.isEmpty() ? QStringLiteral("未知错误") : message);
        }
        break;
    case Step::ListenDetail:
        if (kind == ReplyKind::TransportError)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 备用API也失败: %1").arg(errorText);
        else if (kind != ReplyKind::StateTrue)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 备用API解析失败");
        break;
    case Step::MultimediaFiles:
        if (kind == ReplyKind::TransportError)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 所有API都失败了: %1").arg(errorText);
        else if (kind != ReplyKind::StateTrue)
            qCWarning(lcListenDetail).noquote() << QStringLiteral("❌ 最后的API也失败了");
        break;
    }
    switch (action) {
    case AFListenDetailRules::Action::Read:
        // Reading ends the chain even if the reply turns out to hold no files, since no further
        // step is sent from there.
        processFilesResponse(reply, AFListenDetailRules::sourceName(step));
        break;
    case AFListenDetailRules::Action::Next:
        // Next comes only from the first two steps, so these two targets are enough. For example,
        // a refused first reply leads to ListenDetail, a transport error there leads to
        // MultimediaFiles, and a refusal there stops.
        sendStep(step == Step::Listen ? Step::ListenDetail : Step::MultimediaFiles);
        break;
    case AFListenDetailRules::Action::Stop:
        break;
    }
}

void AFListenDetailViewController::processFilesResponse(const QJsonObject &reply, const QString &source)
{
    qCInfo(lcListenDetail).noquote() << QStringLiteral("📦 处理API响应，来源: %1").arg(source);
    const auto entries = AFListenDetailRules::fileEntries(reply, source);
    // No usable list leaves the rows and the count label as they were; the count from the item
    // stays visible.
    if (!entries) {
        qCInfo(lcListenDetail).noquote() << QStringLiteral("❌ 没有找到文件");
        return;
    }
    qCInfo(lcListenDetail).noquote() << QStringLiteral("✅ 找到 %1 个文件").arg(entries->size());
    // Cleared only once new entries are certain, so the list is replaced rather than added to.
    m_audioFiles.clear();
    for (const QJsonObject &entry : *entries) {
        // Folders get neither a row nor a place in the count.
        if (AFListenDetailRules::isFolder(entry)) {
            qCInfo(lcListenDetail).noquote() << QStringLiteral("跳过文件夹: %1").arg(AFListenDetailRules::entryName(entry));
            continue;
        }
        const AFAudioInfoPtr audio = AFListenDetailRules::audioFromEntry(entry);
        m_audioFiles << audio;
        qCInfo(lcListenDetail).noquote() << QStringLiteral("✅ 添加文件: %1").arg(audio->fileName());
    }
    // Counts every listed file, including those that are not audio: 12 entries with 2 folders
    // among them show as 10.
    m_countLabel->setText(QStringLiteral("共%1个文件").arg(m_audioFiles.size()));
    // Must follow the filling, because the table asks numberOfRowsInTableView for the new size.
    m_tableView->reloadData();
}

void AFListenDetailViewController::playAudioAtIndex(qint64 row)
{
    // Both the selection and the cell buttons lead here with a row number, so the range is checked
    // in this one place.
    if (row < 0 || row >= m_audioFiles.size())
        return;
    const AFAudioInfoPtr file = m_audioFiles.at(row);
    if (AFListenDetailRules::isAudioFile(file->fileName())) {
        const QList<AFAudioInfoPtr> playlist = AFListenDetailRules::audioPlaylist(m_audioFiles);
        const auto engine = AFAudioPlayerManager::sharedManager();
        engine->clearPlaylist();
        engine->setPlaylist(playlist);
        // The table's row is not the playlist's index. With a.mp3, b.mp4 and c.mp3, row 2 is
        // c.mp3, but the playlist holds only a.mp3 and c.mp3, so it starts at 1. indexOf finds the
        // track because both lists share the same pointer and the file has passed the same audio
        // test.
        engine->playListenAudioAtIndex(playlist.indexOf(file));
        qCInfo(lcListenDetail).noquote() << QStringLiteral("🎵 播放音频: %1").arg(file->title());
    } else if (AFListenDetailRules::isVideoFile(file->fileName())) {
        qCInfo(lcListenDetail).noquote() << QStringLiteral("🎬 播放视频: %1").arg(file->title());
    } else {
        qCInfo(lcListenDetail).noquote() << QStringLiteral("⚠️ 不支持的文件类型: %1").arg(AFListenDetailRules::lowerExtension(file->fileName()));
    }
}

void AFListenDetailViewController::playAllButtonClicked()
{
    // An empty list, as before any reply has been read, is passed over without a message; a list
    // with files but no audio is logged below.
    if (m_audioFiles.isEmpty())
        return;
    const QList<AFAudioInfoPtr> playlist = AFListenDetailRules::audioPlaylist(m_audioFiles);
    if (playlist.isEmpty()) {
        qCInfo(lcListenDetail).noquote() << QStringLiteral("⚠️ 没有找到可播放的音频文件");
        return;
    }
    const auto engine = AFAudioPlayerManager::sharedManager();
    // The old playlist goes first, then the new one is set, and only then is playback started,
    // since the index refers to the new list.
    engine->clearPlaylist();
    engine->setPlaylist(playlist);
    // Index 0 exists because an empty playlist has already returned above.
    engine->playListenAudioAtIndex(0);
    qCInfo(lcListenDetail).noquote() << QStringLiteral("🎵 播放全部音频，共%1首").arg(playlist.size());
}

void AFListenDetailViewController::backButtonClicked()
{
    // view() is asked for only when the page has been built, so a click on back never depends on a
    // view that is not there.
    QWidget *page = isViewLoaded() ? view() : nullptr;
    // Only a page placed in a window has somebody to take it away.
    if (!page || page->window() == page)
        return;
    // The page does not remove itself; it names itself as the sender so that an observer can tell
    // which page wants to close.
    platform::NotificationCenter::defaultCenter().post(ListenDetailBackNotification, this);
}
