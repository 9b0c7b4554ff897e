#include "browser/AFAllFilesHeaderView.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr double kMinimumRatio = 0.0001;
constexpr int kBarHeight = 6;
} // namespace

AFAllFilesHeaderView::AFAllFilesHeaderView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("allFilesHeaderView"));
    m_titleLabel = new QLabel(QStringLiteral("全部文件"), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(platform::ui::systemFont(15, QFont::DemiBold));
    m_spaceLabel = new QLabel(this);
    m_spaceLabel->setObjectName(QStringLiteral("spaceLabel"));
    m_spaceLabel->setFont(platform::ui::systemFont(12));
    QPalette palette = m_spaceLabel->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_spaceLabel->setPalette(palette);
    m_progressBar = new QWidget(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    platform::ui::Layer::of(m_progressBar)->setBackgroundColor(platform::ui::colorWithWhite(0.9));
    platform::ui::Layer::of(m_progressBar)->setCornerRadius(kBarHeight / 2.0);
    setMinimumHeight(72);
}

void AFAllFilesHeaderView::updateSpaceUsage(const QString &used, const QString &total)
{
    m_usedSpace = used;
    m_totalSpace = total;
    if (m_spaceLabel)
        m_spaceLabel->setText(QStringLiteral("已用%1/%2").arg(used, total));
}

void AFAllFilesHeaderView::updateProgressBarWithSegments(const QVariantList &segments)
{
    m_segments = segments;
    layoutSegments();
}

void AFAllFilesHeaderView::layoutSegments()
{
    if (!m_progressBar)
        return;
    qDeleteAll(m_progressBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    const double fraction = std::max(0.0, m_ratio);
    const double width = m_progressBar->width();
    double x = 0;
    for (const QVariant &item : m_segments) {
        const QVariantMap segment = item.toMap();
        const double ratio = segment.value(QStringLiteral("ratio")).toDouble();
        if (ratio <= kMinimumRatio)
            continue;
        const double w = width * ratio * fraction;
        auto *part = new QWidget(m_progressBar);
        part->setObjectName(QStringLiteral("segment"));
        platform::ui::Layer::of(part)->setBackgroundColor(segment.value(QStringLiteral("color")).value<QColor>());
        part->setGeometry(qRound(x), 0, std::max(0, qRound(x + w) - qRound(x)), kBarHeight);
        part->show();
        x += w;
    }
    if (fraction < 1) {
        auto *rest = new QWidget(m_progressBar);
        rest->setObjectName(QStringLiteral("remainder"));
        platform::ui::Layer::of(rest)->setBackgroundColor(platform::ui::colorWithWhite(0.9));
        rest->setGeometry(qRound(x), 0, std::max(0, int(width) - qRound(x)), kBarHeight);
        rest->show();
    }
}

void AFAllFilesHeaderView::setSelected(bool selected)
{
    m_selected = selected;
    platform::ui::Layer::of(this)->setBackgroundColor(selected ? AFUITheme::backgroundSecondary() : QColor(Qt::transparent));
}

void AFAllFilesHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setSelected(true);
        emit clicked();
    }
    QWidget::mousePressEvent(event);
}

void AFAllFilesHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_titleLabel->setGeometry(20, 12, w - 40, 22);
    m_spaceLabel->setGeometry(20, 38, w - 40, 16);
    m_progressBar->setGeometry(20, 58, w - 40, kBarHeight);
    layoutSegments();
}
