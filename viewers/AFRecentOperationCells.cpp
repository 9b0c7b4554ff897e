// The drawn rows of the recent-operations page.
#include "viewers/AFRecentOperationCells_p.h"

#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "viewers/core/AFRecentOperationHistory.h"

#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace recent_operations {

namespace {

constexpr int kLeading = 20;
constexpr int kTrailing = 20;
constexpr int kIconLeft = 85;
constexpr int kIconSide = 24;
constexpr int kNameGap = 8;
constexpr int kLinkGap = 10;

QFont linkFont()
{
    QFont font = platform::ui::systemFont(11);
    font.setUnderline(true);
    return font;
}

QRect verticallyCentred(int left, int width, int height, const QRect &row)
{
    return QRect(row.left() + left, row.top() + (row.height() - height) / 2, width, height);
}

void drawText(QPainter &painter, const QRect &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::TextElideMode elide, Qt::Alignment alignment = Qt::AlignLeft)
{
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, elide, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

} // namespace

QPixmap fileIcon(const AFOperationRecord &record)
{
    // Icons are drawn for many rows on every scroll step: each is read once.
    static QHash<QString, QPixmap> cache;
    const QString name = record.fileIconName();
    const QString key = name + QLatin1Char('/') + record.ico;
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap icon;
    const QPixmap named = platform::ui::imageNamed(name);
    if (!named.isNull()) {
        icon = named;
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + record.ico,
                                                               QMimeDatabase::MatchExtension);
        QIcon desktop = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (desktop.isNull())
            desktop = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        icon = desktop.pixmap(kIconSide, kIconSide);
    }
    cache.insert(key, icon);
    return icon;
}

void DateCell::paint(QPainter &painter, const QRect &rect, bool) const
{
    drawText(painter, rect.adjusted(kLeading, 0, -kTrailing, 0), m_title, platform::ui::systemFont(13, QFont::Medium),
             platform::ui::secondaryLabelColor(), Qt::ElideRight);
}

void SummaryCell::paint(QPainter &painter, const QRect &rect, bool) const
{
    const QFont font = platform::ui::systemFont(12);
    const QColor color = platform::ui::secondaryLabelColor();
    drawText(painter, QRect(rect.left() + kLeading, rect.top(), 50, rect.height()), m_time, font, color, Qt::ElideRight);
    const int left = kLeading + 50 + 15;
    drawText(painter, QRect(rect.left() + left, rect.top(), rect.width() - left - kTrailing, rect.height()), m_summary,
             font, color, Qt::ElideRight);
}

QRect OperationCell::linkRect(const QRect &row) const
{
    if (m_folderText.isEmpty())
        return {};
    const QFontMetrics metrics(linkFont());
    const int width = std::min(metrics.horizontalAdvance(m_folderText) + 2, int(row.width() * 0.3));
    return verticallyCentred(row.width() - kTrailing - width, width, metrics.height(), row);
}

QRect OperationCell::nameRect(const QRect &row) const
{
    const int left = kIconLeft + kIconSide + kNameGap;
    const QFontMetrics metrics(platform::ui::systemFont(13));
    const int wanted = metrics.horizontalAdvance(m_fileName) + 2;
    int limit;
    if (hasLink()) {
        const QRect link = linkRect(row);
        limit = std::min(int(row.width() * 0.4), link.left() - row.left() - kLinkGap - left);
    } else {
        limit = std::min(int(row.width() * 0.7), row.width() - kTrailing - left);
    }
    return verticallyCentred(left, std::max(0, std::min(wanted, limit)), metrics.height(), row);
}

void OperationCell::draw(QPainter &painter, const QRect &rect, bool linkHovered) const
{
    if (!m_icon.isNull()) {
        QSizeF size = QSizeF(m_icon.size()) / m_icon.devicePixelRatio();
        if (size.width() > kIconSide || size.height() > kIconSide)
            size.scale(kIconSide, kIconSide, Qt::KeepAspectRatio);
        const QRectF target(rect.left() + kIconLeft + (kIconSide - size.width()) / 2,
                            rect.top() + (rect.height() - size.height()) / 2, size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, m_icon, QRectF(m_icon.rect()));
    }
    drawText(painter, nameRect(rect), m_fileName, platform::ui::systemFont(13), platform::ui::labelColor(),
             Qt::ElideMiddle);
    if (hasLink()) {
        const QColor blue = platform::ui::systemBlueColor();
        drawText(painter, linkRect(rect), m_folderText, linkFont(), linkHovered ? blue.darker(130) : blue,
                 Qt::ElideMiddle, Qt::AlignRight);
    }
}

bool OperationCell::hitsControl(const QPoint &pos, const QRect &rect) const
{
    return hasLink() && linkRect(rect).contains(pos);
}

void OperationCell::activate()
{
    if (m_openFolder)
        m_openFolder();
}

QString OperationCell::toolTip(const QPoint &pos, const QRect &rect) const
{
    if (hasLink() && linkRect(rect).contains(pos))
        return m_folderText;
    if (nameRect(rect).contains(pos))
        return m_fileName;
    return {};
}

std::unique_ptr<platform::ui::TableCell> cellForRow(const AFRecentOperationHistory &history, qint64 row,
                                                    std::function<void()> openFolder)
{
    using Kind = AFRecentOperationRows::Kind;
    const AFRecentOperationRows::Row r = history.rows().rowAt(row);
    if (r.kind == Kind::None)
        return nullptr;
    const AFRecentOperationGroup &group = history.dataGroups().at(r.group);
    if (r.kind == Kind::Date)
        return std::make_unique<DateCell>(group.dateTitle);
    const AFOperationRecord &record = group.records.at(r.record);
    if (r.kind == Kind::Summary)
        return std::make_unique<SummaryCell>(record.formattedCreateTime(), record.fileName);
    const QString folder = AFRecentOperationFolder::showsLink(record)
                               ? AFRecentOperationFolder::getParentDirectoryForRecord(record)
                               : QString();
    return std::make_unique<OperationCell>(fileIcon(record), record.fileName, folder, std::move(openFolder));
}

} // namespace recent_operations
