/*
 * Shows community topics as a table of cards and fetches them when the view is built. loadView
 * sets up the table and spinner and then starts the request; handleReply stores the rows and has
 * the table reload, which gets its cards from viewForTableColumn. A card keeps the full content
 * text and fits it again whenever its size changes.
 */
#include "social/AFCommunityViewController.h"

#include "model/AFServiceHosts.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "social/AFSocialPageViews.h"
#include "social/core/AFSocialPageReplies.h"
#include "ui/AFToastView.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCommunityTopics, "halvern.social.topics")

using namespace AFSocialPageViews;

// ---- topic card ---------------------------------------------------------------------------------

AFCommunityTopicCell::AFCommunityTopicCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommunityCell"));
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("topicCard"));
    platform::ui::Layer *layer = platform::ui::Layer::of(m_card);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(8);

    m_titleLabel = new QLabel(m_card);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(systemFont(16, QFont::Medium));
    // Plain text keeps QLabel from guessing the format: a title with tags in it shows them as
    // written.
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_contentLabel = new QLabel(m_card);
    m_contentLabel->setObjectName(QStringLiteral("contentLabel"));
    m_contentLabel->setFont(systemFont(14));
    m_contentLabel->setTextFormat(Qt::PlainText);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(m_titleLabel, platform::ui::labelColor());
    setTextColor(m_contentLabel, platform::ui::secondaryLabelColor());
}

void AFCommunityTopicCell::setTopic(const QJsonValue &topic)
{
    m_titleLabel->setText(AFSocialListReply::text(topic, QStringLiteral("title")));
    m_content = AFSocialListReply::text(topic, QStringLiteral("content"));
    // Laid out here too, because new text in a cell that keeps its size brings no resize event.
    layoutCard();
}

QString AFCommunityTopicCell::title() const { return m_titleLabel->text(); }

void AFCommunityTopicCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}

void AFCommunityTopicCell::layoutCard()
{
    // The card sits in the middle of its row; the row's gap shows the page behind it.
    const int top = (height() - kCardHeight) / 2;
    // In a row 12 taller than the card, top is 6, so the gap is split above and below. A row lower
    // than the card would give a negative top, which is raised to 0.
    m_card->setGeometry(0, std::max(0, top), width(), kCardHeight);
    // The margin is 15 on both sides: a width of 400 leaves 370 for text, and a cell narrower than
    // 30 gets 0 instead of a negative width.
    const int textWidth = std::max(0, width() - 30);
    const int titleHeight = QFontMetrics(m_titleLabel->font()).height();
    m_titleLabel->setGeometry(15, 15, textWidth, titleHeight);
    const QFontMetrics content(m_contentLabel->font());
    m_contentLabel->setGeometry(15, 15 + titleHeight + 10, textWidth, 2 * content.lineSpacing());
    // Cut anew from m_content and not from the label, whose text may already be shortened: a card
    // made wider again would otherwise not get its words back.
    m_contentLabel->setText(elidedLines(m_content, m_contentLabel->font(), textWidth, 2));
}

// ---- page ---------------------------------------------------------------------------------------

AFCommunityViewController::AFCommunityViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("communityView"), parent)
{
}

void AFCommunityViewController::loadView(QWidget *root)
{
    // The widgets come first: loading starts the spinner made here, and the reply reloads the
    // table.
    setupUI(root);
    loadCommunityData();
}

void AFCommunityViewController::setupUI(QWidget *root)
{
    setupPageRoot(root, 1120, 750);
    m_tableView = addCardTable(root, this, QStringLiteral("CommunityColumn"), 10);
    m_loadingIndicator = addCentredSpinner(root);
}

double AFCommunityViewController::heightOfRow(platform::ui::TableView *, qint64)
{
    return AFCommunityTopicCell::kCardHeight + kRowGap;
}

QWidget *AFCommunityViewController::viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row)
{
    auto *cell = new AFCommunityTopicCell;
    // A row outside the loaded topics gives a blank card instead of an index past the array.
    if (row >= 0 && row < m_communities.size())
        cell->setTopic(m_communities.at(row));
    return cell;
}

void AFCommunityViewController::loadCommunityData()
{
    if (m_loadingIndicator)
        m_loadingIndicator->startAnimation();
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::Feedback,
                                                QStringLiteral("/mapp/?m=get_topics&offset=0&limit=20"));
    qCInfo(lcCommunityTopics).noquote() << QStringLiteral("[社区] 开始加载社区数据");
    qCInfo(lcCommunityTopics).noquote() << QStringLiteral("[社区] 请求URL: %1").arg(url);
    m_request.get(this, url, [this](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
        handleReply(data, error);
    });
}

void AFCommunityViewController::handleReply(const std::optional<QByteArray> &data, const platform::OptionalError &error)
{
    // Stopped before any return, so no outcome leaves the spinner turning.
    if (m_loadingIndicator)
        m_loadingIndicator->stopAnimation();
    // Missing data without an error counts as a failure too; the logged reason is then empty.
    if (error || !data) {
        qCWarning(lcCommunityTopics).noquote()
            << QStringLiteral("[社区] ❌ 加载数据失败: %1").arg(error ? error->localizedDescription : QString());
        AFToastView::showError(QStringLiteral("加载社区数据失败"), view());
        return;
    }
    // At most the first 2048 bytes are logged; a character cut at that edge shows as a replacement
    // mark.
    qCDebug(lcCommunityTopics).noquote()
        << QStringLiteral("[社区] 响应数据: %1").arg(QString::fromUtf8(data->left(2048)));
    const std::optional<QJsonArray> rows = AFSocialListReply::rows(*data);
    // Such a reply is logged without a toast, and m_communities keeps the rows it had.
    if (!rows) {
        qCWarning(lcCommunityTopics).noquote() << QStringLiteral("[社区] ❌ 数据解析失败或没有data字段");
        return;
    }
    // Replaced before the reload, since viewForTableColumn reads from it. An empty array counts as
    // success and leaves no topics.
    m_communities = *rows;
    if (m_tableView)
        m_tableView->reloadData();
    qCInfo(lcCommunityTopics).noquote() << QStringLiteral("[社区] ✅ 成功加载 %1 条社区数据").arg(m_communities.size());
}
