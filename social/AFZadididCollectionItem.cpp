/*
 * Lays out and paints one post as a card: title on top, author line at the bottom, and the text in
 * the height left between them. Configuring fills the labels from the record and then lays out
 * again, because the title and author heights come from the labels' size hints. The same layout
 * runs on each resize.
 */
#include "social/AFZadididCollectionItem.h"

#include "platform/ui/colors.h"
#include "social/AFZadididLabel.h"
#include "social/core/AFZadididPostText.h"
#include "social/core/AFZadididText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcCollectionItem, "halvern.social.zadidid.item")

constexpr int kCardInsetX = 10;
// Must stay larger than the 2 by which AFZadididPaintCard drops the shadow, or the item's lower
// edge would cut it off.
constexpr int kCardInsetY = 5;
constexpr int kInset = 12;
constexpr int kGap = 8;
constexpr int kMaxLines = 4;
constexpr qsizetype kLoggedUnits = 50;
} // namespace

AFZadididCollectionItem::AFZadididCollectionItem(QWidget *parent) : QWidget(parent)
{
    m_containerView = new QWidget(this);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_titleLabel = AFZadididMakeLabel(platform::ui::systemFont(14, QFont::Bold), platform::ui::labelColor(), m_containerView,
                                      QStringLiteral("titleLabel"));
    m_contentLabel = AFZadididMakeLabel(platform::ui::systemFont(13), platform::ui::secondaryLabelColor(), m_containerView,
                                        QStringLiteral("contentLabel"));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_userLabel = AFZadididMakeLabel(platform::ui::systemFont(11), platform::ui::tertiaryLabelColor(), m_containerView,
                                     QStringLiteral("userLabel"));
    resize(1100, 180);
}

void AFZadididCollectionItem::configureWithLegend(const AFZadididLegendPtr &legend)
{
    if (!legend) {
        qCInfo(lcCollectionItem).noquote() << QStringLiteral("[CollectionItem] ⚠️ legend为空");
        return;
    }
    m_legend = legend;
    const QString text = AFZadididPostText::collectionText(*legend);
    m_titleLabel->setText(AFZadididPostText::collectionTitle(*legend));
    m_contentLabel->setText(text);
    // The age is measured against the clock at this moment and stays as it is until the item is
    // configured again.
    m_userLabel->setText(AFZadididPostText::collectionUserLine(*legend, QDateTime::currentDateTimeUtc()));
    layoutSubviews();
    update();
    qCInfo(lcCollectionItem).noquote() << QStringLiteral("[CollectionItem] 配置完成 - ID: %1, 用户: %2, 内容: %3")
                                              .arg(legend->legendId(), AFZadididPostText::nameText(*legend),
                                                   AFZadididText::prefixUnits(text, kLoggedUnits));
}

void AFZadididCollectionItem::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

void AFZadididCollectionItem::layoutSubviews()
{
    // At the 1100 by 180 set in the constructor the card is 1080 by 170, which leaves the labels
    // 1056 of width.
    const QRect card = rect().adjusted(kCardInsetX, kCardInsetY, -kCardInsetX, -kCardInsetY);
    m_containerView->setGeometry(card);
    const int inner = std::max(0, card.width() - 2 * kInset);
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(kInset, kInset, inner, titleHeight);
    const int userHeight = m_userLabel->sizeHint().height();
    m_userLabel->setGeometry(kInset, card.height() - kInset - userHeight, inner, userHeight);
    const int textTop = kInset + titleHeight + kGap;
    const int fourLines = QFontMetrics(m_contentLabel->font()).lineSpacing() * kMaxLines;
    // In a very short item the author line can sit above textTop; the room is then 0 instead of
    // negative and the text disappears.
    const int room = std::max(0, m_userLabel->y() - textTop);
    // The smallest limit wins: four lines, the room above the author line, or what the wrapped
    // text needs. A two-line text therefore takes two lines, and a long one stops at four.
    m_contentLabel->setGeometry(kInset, textTop, inner, std::min({fourLines, room, std::max(0, m_contentLabel->heightForWidth(inner))}));
}

void AFZadididCollectionItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Painted on the item itself, so the container and its labels, being children, appear on top
    // of it.
    AFZadididPaintCard(p, QRectF(m_containerView->geometry()), QColor::fromRgbF(0.8, 0.8, 0.8), 1, 26);
}
