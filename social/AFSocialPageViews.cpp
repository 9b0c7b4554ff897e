#include "social/AFSocialPageViews.h"

#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/table_view.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QTextLayout>

namespace AFSocialPageViews {

QColor pageBackgroundColor() { return QColor::fromRgbF(0.95f, 0.95f, 0.97f, 1.0f); }

void setupPageRoot(QWidget *root, int width, int height)
{
    root->resize(width, height);
    platform::ui::Layer::of(root)->setBackgroundColor(pageBackgroundColor());
    auto *layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

platform::ui::TableView *addCardTable(QWidget *root, platform::ui::TableViewDataSource *dataSource,
                                      const QString &columnIdentifier, int topMargin)
{
    auto *layout = static_cast<QGridLayout *>(root->layout());
    layout->setRowMinimumHeight(0, topMargin);
    auto *table = new platform::ui::TableView(root);
    table->setObjectName(QStringLiteral("tableView"));
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    table->horizontalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    table->setPalette(palette);
    table->viewport()->setAutoFillBackground(false);
    table->setColumns({{columnIdentifier, QString(), root->width(), true}});
    table->setDataSource(dataSource);
    layout->addWidget(table, 1, 0);
    return table;
}

platform::ui::ProgressIndicator *addCentredSpinner(QWidget *root)
{
    auto *spinner = new platform::ui::ProgressIndicator(root);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    spinner->setDisplayedWhenStopped(false);
    auto *layout = static_cast<QGridLayout *>(root->layout());
    layout->addWidget(spinner, 0, 0, 2, 1, Qt::AlignCenter);
    return spinner;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QString elidedLines(const QString &text, const QFont &font, int width, int lines)
{
    if (width <= 0 || lines <= 0)
        return QString();
    const QString flat = text.simplified();
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList kept;
    int consumed = 0;
    while (kept.size() < lines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        kept << flat.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = flat.mid(consumed);
    if (!rest.isEmpty())
        kept << QFontMetrics(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
    return kept.join(QLatin1Char('\n'));
}

} // namespace AFSocialPageViews
