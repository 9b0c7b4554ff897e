/*
 * Shows one collection as a header over a table of its files. The constructor builds the widgets
 * and fills the header; the table stays empty until refreshData() runs, which leads through
 * loadCollectionFiles() and handleReply() to setFileList(), where m_fileList changes and the table
 * reloads. m_fileList keeps the raw reply entries, and rows, double clicks and the play-all button
 * each convert an entry at the moment they need it. Replies and cover images arrive in callbacks
 * that may outlive the view, so these hold a QPointer to it and check it first.
 */
#include "media/windows/AFCollectionDetailView.h"

#include "media/windows/AFCollectionDetailRules.h"
#include "media/windows/AFMediaTabBar.h"
#include "media/windows/AFWatchFileOpener.h"
#include "media/windows/AFWatchVideoCardView.h"
#include "model/AFReplyValue.h"
#include "net/AFNetworkManager.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/table_header.h"
#include "ui/AFImageCacheManager.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcCollectionDetail, "halvern.media.watch.collection")

namespace rules = AFCollectionDetailRules;

// Must hold the cover, which ends at 160 plus the back button's height: with a 30 high button that
// is 190, so a button above 40 would push the cover out of the header.
constexpr int kHeaderHeight = 200;

// `white` is a brightness, from 0.5 for the empty text to 1.0 for titles. The mouse attribute is
// cleared whatever the shared helper set, so a label takes mouse events unless a parent lets them
// through.
QLabel *makeLabel(QWidget *parent, const char *name, const QFont &font, qreal white)
{
    QLabel *label = AFMediaTabBar::makeLabel(parent, QString::fromLatin1(name), font, platform::ui::colorWithWhite(white));
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return label;
}

} // namespace

// Without a parent the caller owns the returned view and has to delete it.
AFCollectionDetailView *AFCollectionDetailView::detailViewWithCollectionId(const QString &collectionID, const QVariantMap &info,
                                                                           QWidget *parent)
{
    return new AFCollectionDetailView(collectionID, info, parent);
}

// setupUI() has to come first, because updateHeaderInfo() writes into the labels and the cover
// view it creates.
AFCollectionDetailView::AFCollectionDetailView(const QString &collectionID, const QVariantMap &info, QWidget *parent)
    : QWidget(parent), m_collectionId(collectionID), m_collectionInfo(info)
{
    setObjectName(QStringLiteral("collectionDetailView"));
    setupUI();
    updateHeaderInfo();
}

void AFCollectionDetailView::setupUI()
{
    platform::ui::Layer::of(this)->setBackgroundColor(QColor::fromRgbF(0.05f, 0.05f, 0.08f));

    m_headerView = new QWidget(this);
    m_headerView->setObjectName(QStringLiteral("collectionHeader"));
    platform::ui::Layer::of(m_headerView)->setBackgroundColor(QColor::fromRgbF(0.08f, 0.08f, 0.12f));

    m_backButton = new QPushButton(QStringLiteral("← 返回"), m_headerView);
    m_backButton->setObjectName(QStringLiteral("collectionBackButton"));
    // The header has no layout, so the button gets its size here. resizeEvent() measures the rest
    // of the header from this geometry.
    m_backButton->adjustSize();
    m_backButton->move(20, 20);
    connect(m_backButton, &QPushButton::clicked, this, [this] { backButtonClicked(); });

    m_coverImageView = new platform::ui::ImageView(m_headerView);
    m_coverImageView->setObjectName(QStringLiteral("collectionCover"));
    m_coverImageView->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    auto *coverLayer = platform::ui::Layer::of(m_coverImageView);
    coverLayer->setCornerRadius(8);
    coverLayer->setMasksToBounds(true);
    coverLayer->setBorderWidth(1);
    coverLayer->setBorderColor(platform::ui::colorWithWhite(0.2));

    m_titleLabel = makeLabel(m_headerView, "collectionTitle", platform::ui::boldSystemFont(24), 1.0);
    m_infoLabel = makeLabel(m_headerView, "collectionInfo", platform::ui::systemFont(14), 0.7);

    m_playAllButton = new QPushButton(QStringLiteral("▶ 播放全部"), m_headerView);
    m_playAllButton->setObjectName(QStringLiteral("collectionPlayAllButton"));
    m_playAllButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; }")
                                       .arg(QColor::fromRgbF(0.2f, 0.4f, 0.8f).name()));
    connect(m_playAllButton, &QPushButton::clicked, this, [this] { playAllButtonClicked(); });

    m_tableView = new platform::ui::TableView(this);
    m_tableView->setObjectName(QStringLiteral("collectionFilesTable"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setShowGrid(false);
    m_tableView->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
    // One column is enough, since viewForTableColumn() builds the whole row as a single widget and
    // ignores the column identifier.
    m_tableView->setColumns({{QStringLiteral("FileColumn"), QString(), 800, true}});
    if (auto *header = m_tableView->tableHeaderView())
        header->hide();
    // The view inherits TableViewDataSource privately, so this conversion is possible only inside
    // the class.
    m_tableView->setDataSource(this);
    connect(m_tableView, &platform::ui::TableView::doubleAction, this, [this](qint64 row) { doubleClickFile(row); });

    m_loadingIndicator = new platform::ui::ProgressIndicator(this);
    m_loadingIndicator->setObjectName(QStringLiteral("collectionSpinner"));
    m_loadingIndicator->setDisplayedWhenStopped(false);

    m_emptyLabel = makeLabel(this, "collectionEmptyLabel", platform::ui::systemFont(16), 0.5);
    m_emptyLabel->setText(QStringLiteral("暂无文件"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // Hidden at first, because before a reply an empty list does not yet mean that the collection
    // has no files.
    m_emptyLabel->hide();
}

// Places all children by hand, as the view and its header have no layouts. A new child needs its
// geometry set here too.
void AFCollectionDetailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_headerView->setGeometry(0, 0, width(), kHeaderHeight);
    // QRect's bottom() is y + height - 1, hence the + 1. A 30 high button at y 20 puts the cover
    // at 20 + 30 + 20 = 70.
    const int coverTop = m_backButton->geometry().bottom() + 1 + 20;
    m_coverImageView->setGeometry(20, coverTop, 120, 120);
    const int textLeft = 20 + 120 + 20;
    // A view 800 wide leaves 800 - 20 - 160 = 620 for the texts; below 180 the result would be
    // negative and is held at 0.
    const int textWidth = std::max(0, width() - 20 - textLeft);
    const int titleHeight = QFontMetrics(m_titleLabel->font()).height();
    m_titleLabel->setGeometry(textLeft, coverTop + 10, textWidth, titleHeight);
    // Shortens from the stored full title, not from the text on show, so that a title cut in a
    // narrow view comes back when the view widens.
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font())
                              .elidedText(m_titleLabel->property("fullText").toString(), Qt::ElideRight, textWidth));
    m_infoLabel->setGeometry(textLeft, coverTop + 10 + titleHeight + 10, textWidth, QFontMetrics(m_infoLabel->font()).height());
    // The button's lower edge lines up with that of the 120 high cover.
    m_playAllButton->setGeometry(textLeft, coverTop + 120 - 36, 120, 36);
    m_tableView->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    const QSize spinner = m_loadingIndicator->sizeHint();
    // Half the height plus 100 is the middle of the table, not of the view: at height 700 the
    // table spans 200 to 700 and its middle is 450 = 350 + 100. The empty label uses the same
    // centre.
    m_loadingIndicator->setGeometry((width() - spinner.width()) / 2, height() / 2 + 100 - spinner.height() / 2, spinner.width(),
                                    spinner.height());
    m_emptyLabel->setGeometry((width() - 200) / 2, height() / 2 + 100 - 15, 200, 30);
}

// Fills the header from the info map passed in at construction. An empty map leaves the texts
// blank and sets no cover, not even the default one.
void AFCollectionDetailView::updateHeaderInfo()
{
    if (m_collectionInfo.isEmpty())
        return;
    // resizeEvent() reads this property, so a title set only as label text would be lost at the
    // next resize.
    m_titleLabel->setProperty("fullText", m_collectionInfo.value(QStringLiteral("title")).toString());
    m_titleLabel->setText(m_titleLabel->property("fullText").toString());
    const QVariant count = m_collectionInfo.value(QStringLiteral("files_count"));
    // A missing or null count leaves the line blank. The number is provisional: a reply with
    // entries overwrites it in handleReply().
    if (count.isValid() && !count.isNull())
        m_infoLabel->setText(QStringLiteral("共 %1 个文件").arg(count.toString()));
    const QVariant cover = m_collectionInfo.value(QStringLiteral("cover_url"));
    // A value of another type or an empty string gets the default picture without a load.
    if (cover.typeId() == QMetaType::QString && !cover.toString().isEmpty())
        loadCoverImage(cover.toString());
    else
        m_coverImageView->setImage(AFWatchVideoCardView::defaultThumbnail());
}

void AFCollectionDetailView::loadCoverImage(const QString &address)
{
    // Set before the load starts, so the default picture shows meanwhile and stays if the load
    // brings a null image.
    m_coverImageView->setImage(AFWatchVideoCardView::defaultThumbnail());
    QPointer<AFCollectionDetailView> self(this);
    AFImageCacheManager::sharedManager()->loadImageFromURL(address, AFImageCacheImageTypeListThumbnail,
                                                           [self](const QImage &image, bool, const platform::OptionalError &) {
                                                               if (self && !image.isNull())
                                                                   self->m_coverImageView->setImage(QPixmap::fromImage(image));
                                                           });
}

// Offset 0 makes handleReply() replace the list. While a request is running, no second one is
// sent.
void AFCollectionDetailView::refreshData()
{
    m_currentOffset = 0;
    loadCollectionFiles();
}

void AFCollectionDetailView::loadCollectionFiles()
{
    // Keeps it to one request at a time. handleReply() clears the flag before it looks at the
    // outcome, so a failed load can be tried again.
    if (m_isLoading)
        return;
    m_isLoading = true;
    AFMediaTabBar::showSpinner(m_loadingIndicator, true);
    m_emptyLabel->hide();
    qCInfo(lcCollectionDetail).noquote() << QStringLiteral("[合集详情] 开始加载关联文件，multimedia_id: %1").arg(m_collectionId);
    QPointer<AFCollectionDetailView> self(this);
    AFNetworkManager::sharedManager()->sendRequest(rules::filesAddress(m_collectionId, m_pageSize, m_currentOffset), QStringLiteral("GET"),
                                                   {}, std::nullopt,
                                                   [self](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                                                       if (self)
                                                           self->handleReply(data, error);
                                                   });
}

void AFCollectionDetailView::handleReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    m_isLoading = false;
    AFMediaTabBar::showSpinner(m_loadingIndicator, false);
    // An error outweighs any data that came with it: the body is dropped and the outcome is read
    // as if nothing had arrived.
    const rules::FilesReply reply = rules::readFilesReply(error ? std::nullopt : data);
    switch (reply.outcome) {
    case rules::FilesReply::Outcome::NetworkError:
        qCWarning(lcCollectionDetail).noquote()
            << QStringLiteral("[合集详情] 网络错误: %1").arg(error ? error->localizedDescription : QStringLiteral("无数据"));
        // Rows from an earlier load stay on show when a refresh fails; the message appears only
        // when there are none to keep. The Failed case follows the same rule.
        if (m_fileList.isEmpty()) {
            m_emptyLabel->setText(QStringLiteral("网络错误"));
            m_emptyLabel->show();
        }
        return;
    case rules::FilesReply::Outcome::Failed:
        qCWarning(lcCollectionDetail).noquote() << QStringLiteral("[合集详情] 加载失败: %1").arg(reply.error);
        if (m_fileList.isEmpty()) {
            m_emptyLabel->setText(QStringLiteral("加载失败"));
            m_emptyLabel->show();
        }
        return;
    case rules::FilesReply::Outcome::Entries:
        break;
    }
    // Dereferences `data`, so outcomes without a body must have returned before this line. The cut
    // is at 500 bytes, not characters, and may split the last character in the log.
    qCInfo(lcCollectionDetail).noquote() << QStringLiteral("[合集详情] 响应: %1").arg(QString::fromUtf8(data->left(500)));
    // After refreshData() the offset is 0 and the old rows are dropped here, so a successful reply
    // without entries empties the table.
    QVariantList files = m_currentOffset == 0 ? QVariantList() : m_fileList;
    if (!reply.entries.isEmpty()) {
        files += reply.entries;
        // The total may exceed the rows loaded: 50 entries with a count of 120 show 120, and
        // without a count they show 50.
        m_totalCount = reply.count.value_or(reply.entries.size());
        m_infoLabel->setText(QStringLiteral("共 %1 个文件").arg(m_totalCount));
    }
    setFileList(files);
    m_emptyLabel->setVisible(m_fileList.isEmpty());
}

void AFCollectionDetailView::setFileList(const QVariantList &files)
{
    // The table is reset with every change of the list, so that no row outlives its entry.
    m_fileList = files;
    // Has to follow the assignment, because the data source methods read m_fileList.
    m_tableView->reloadData();
}

qint64 AFCollectionDetailView::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_fileList.size();
}

// Builds a new widget tree for the row on each call. The cell has no parent when returned, so the
// receiver has to take it over. Of the row height of 90, the outer margins take 5 above and below,
// which leaves a card of 80 around the 60 high thumbnail.
QWidget *AFCollectionDetailView::viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row)
{
    if (row < 0 || row >= m_fileList.size())
        return nullptr;
    const QVariantMap entry = m_fileList.at(row).toMap();
    auto *cell = new QWidget;
    auto *outer = new QVBoxLayout(cell);
    outer->setContentsMargins(0, 5, 0, 5);
    auto *box = new QWidget(cell);
    box->setObjectName(QStringLiteral("collectionRow"));
    // Covers the box's children as well, including labels that take mouse events themselves, so
    // clicks on the card reach the cell beneath it.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::ui::Layer::of(box)->setBackgroundColor(platform::ui::colorWithWhite(0.1, 0.5));
    platform::ui::Layer::of(box)->setCornerRadius(8);
    outer->addWidget(box);

    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(10, 0, 20, 0);
    line->setSpacing(15);
    auto *thumbnail = new platform::ui::ImageView(box);
    thumbnail->setImageScaling(platform::ui::ImageScaling::ProportionallyUpOrDown);
    platform::ui::Layer::of(thumbnail)->setCornerRadius(4);
    platform::ui::Layer::of(thumbnail)->setMasksToBounds(true);
    thumbnail->setImage(AFWatchVideoCardView::defaultThumbnail());
    thumbnail->setFixedSize(60, 60);
    line->addWidget(thumbnail, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 5, 40, 5);
    QLabel *name = makeLabel(box, "collectionRowName", platform::ui::systemFont(14), 1.0);
    name->setText(entry.value(QStringLiteral("n")).toString());
    // Without an explicit minimum a QLabel claims the width of its whole text, and a long file
    // name would push the play symbol out of the row. It is 1 because 0 counts as unset.
    name->setMinimumWidth(1);
    QLabel *details = makeLabel(box, "collectionRowDetails", platform::ui::systemFont(12), 0.6);
    details->setText(rules::rowDetails(entry));
    texts->addWidget(name);
    texts->addStretch(1);
    texts->addWidget(details);
    line->addLayout(texts, 1);
    // The symbol depends on "iv" alone; whether a double click plays the row is decided separately
    // by canPlay() on its file record.
    if (AFReplyValue::integerValue(entry.value(QStringLiteral("iv"))) == 1) {
        auto *play = new platform::ui::ImageView(box);
        play->setObjectName(QStringLiteral("collectionRowPlay"));
        play->setImage(platform::ui::systemSymbolImage(QStringLiteral("play.fill")).pixmapTinted(Qt::white, QSizeF(24, 24)));
        play->setFixedSize(24, 24);
        line->addWidget(play, 0, Qt::AlignVCenter);
    }
    return cell;
}

// Only reports the click: leaving the view is up to the delegate. If the delegate is unset or
// already gone, lock() gives null and nothing happens.
void AFCollectionDetailView::backButtonClicked()
{
    if (auto d = m_delegate.lock())
        d->collectionDetailViewDidClickBack(this);
}

// Opens the first playable entry in list order and stops there: with a document followed by two
// videos, the first video opens. Without a playable entry nothing happens, and the delegate is not
// told in either case.
void AFCollectionDetailView::playAllButtonClicked()
{
    for (const QVariant &entry : std::as_const(m_fileList)) {
        const AFFileNodePtr node = rules::fileNodeFromFileInfo(entry.toMap());
        if (node && node->canPlay()) {
            AFWatchFileOpener::openFile(node);
            return;
        }
    }
}

// Playable rows are opened here and then reported to the delegate, while others are only reported,
// through a different callback. Opening does not depend on a delegate being set.
void AFCollectionDetailView::doubleClickFile(qint64 row)
{
    // Covers -1, which stands for a click below the rows, and any index past the end of the
    // current list.
    if (row < 0 || row >= m_fileList.size())
        return;
    const AFFileNodePtr node = rules::fileNodeFromFileInfo(m_fileList.at(row).toMap());
    if (!node)
        return;
    if (node->canPlay()) {
        AFWatchFileOpener::openFile(node);
        if (auto d = m_delegate.lock())
            d->collectionDetailViewDidPlayFile(this, node);
        return;
    }
    if (auto d = m_delegate.lock())
        d->collectionDetailViewDidSelectFile(this, node);
}
