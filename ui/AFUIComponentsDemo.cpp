/*
 * Assembles sample widgets from the project's buttons, cards, sidebar and table, and applies the
 * shared look to a given window, button or table. Each create function returns a widget without a
 * parent, which the caller must place or delete, and names it so that it can be found by object
 * name. The content is fixed sample data, and the table has headers but no rows. Colours set here
 * are read from the theme while building, so a widget keeps the ones it was built with.
 */
#include "ui/AFUIComponentsDemo.h"

#include "platform/ui/layer.h"
#include "ui/AFButton.h"
#include "ui/AFCard.h"
#include "ui/AFSidebar.h"
#include "ui/AFTableView.h"
#include "ui/AFUIComponents.h"
#include "ui/AFUITheme.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>

using platform::ui::Layer;

namespace {

constexpr int kCardWidth = 200;
constexpr int kCardHeight = 120;
constexpr qint64 kCardInset = 16;
// The label on the storage card states 70% as separate text; change both together.
constexpr double kStorageUsed = 0.7;

// Makes a static label with a theme font. The colour goes into the label's own palette, so
// neighbouring widgets keep theirs.
QLabel *label(const QString &text, qint64 textStyle, const QColor &color)
{
    auto *field = new QLabel(text);
    field->setFont(AFUITheme::fontForTextStyle(textStyle));
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, color);
    field->setPalette(palette);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    field->setAutoFillBackground(false);
    return field;
}

// A track with a fill covering a fixed share of its width.
class ProgressBar : public QWidget {
public:
    // The fraction is used as given, without clamping, so pass a value from 0 to 1.
    explicit ProgressBar(double fraction) : m_fraction(fraction)
    {
        setObjectName(QStringLiteral("storageProgressTrack"));
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Layer *track = Layer::of(this);
        track->setBackgroundColor(AFUITheme::borderLight());
        // Half of the fixed height of 8, which makes the ends fully round.
        track->setCornerRadius(4);
        // A child of the track, deleted with it. No layout manages it; its geometry comes from
        // resizeEvent alone.
        m_fill = new QWidget(this);
        m_fill->setObjectName(QStringLiteral("storageProgressFill"));
        Layer *fill = Layer::of(m_fill);
        fill->setBackgroundColor(AFUITheme::primaryColor());
        fill->setCornerRadius(4);
    }

protected:
    // Keeps the share right at any width: a track 168 wide gets a fill of 118, rounded from 117.6.
    // Qt delivers a resize event before a widget is first shown, so the fill has its size by then.
    void resizeEvent(QResizeEvent *) override { m_fill->setGeometry(0, 0, qRound(width() * m_fraction), height()); }

private:
    double m_fraction;
    QWidget *m_fill;
};

// Wraps the views, top to bottom in list order, in a card of fixed size. The layouts reparent
// them, so the card owns them afterwards and a view must not be passed to two cards.
AFCard *demoCard(const QList<QWidget *> &contents, const QString &name)
{
    AFCard *card = AFCard::cardWithPadding(16, true);
    card->setObjectName(name);
    card->setBorderRadius(8);
    card->setFixedSize(kCardWidth, kCardHeight);
    QWidget *stack = AFUIComponents::createVerticalStackWithSpacing(8);
    auto *inset = new QVBoxLayout(card);
    const int margin = int(AFUITheme::spacingForSize(kCardInset));
    inset->setContentsMargins(margin, margin, margin, margin);
    inset->addWidget(stack);
    for (QWidget *view : contents) {
        // Labels are centred through the stack's alignment. Other views go in without one, so that
        // the progress bar stretches over the full width instead of shrinking to its size hint.
        if (qobject_cast<QLabel *>(view))
            AFUIComponents::addArrangedSubview(stack, view);
        else
            stack->layout()->addWidget(view);
    }
    return card;
}

} // namespace

QWidget *AFUIComponentsDemo::createModernButtonsDemo()
{
    QWidget *stack = AFUIComponents::createVerticalStackWithSpacing(12);
    stack->setObjectName(QStringLiteral("modernButtonsDemo"));
    AFUIComponents::addArrangedSubview(stack, label(QStringLiteral("现代化按钮样式"), 2, AFUITheme::textPrimary()));
    QWidget *row = AFUIComponents::createHorizontalStackWithSpacing(12);
    // One entry per button, in display order; the loop below follows the array, so adding a style
    // means adding a line here.
    const struct {
        qint64 style;
        const char *title;
    } buttons[] = {{AFButtonStylePrimary, "主要操作"},
                   {AFButtonStyleSecondary, "次要操作"},
                   {AFButtonStyleSuccess, "成功操作"},
                   {AFButtonStyleDanger, "危险操作"}};
    for (const auto &entry : buttons) {
        AFButton *button = AFButton::buttonWithStyle(entry.style, AFButtonSizeMedium);
        button->setTitle(QString::fromUtf8(entry.title), QString());
        AFUIComponents::addArrangedSubview(row, button);
    }
    // The row is aligned like the heading, so the buttons sit centred below it at their natural
    // width.
    AFUIComponents::addArrangedSubview(stack, row);
    return stack;
}

QWidget *AFUIComponentsDemo::createModernCardsDemo()
{
    QWidget *row = AFUIComponents::createHorizontalStackWithSpacing(16);
    row->setObjectName(QStringLiteral("modernCardsDemo"));
    AFCard *statistics = demoCard({label(QStringLiteral("统计卡片"), 4, AFUITheme::textPrimary()),
                                   label(QStringLiteral("1,234"), 0, AFUITheme::primaryColor()),
                                   label(QStringLiteral("文件总数"), 8, AFUITheme::textSecondary())},
                                  QStringLiteral("statisticsCard"));
    AFCard *storage = demoCard({label(QStringLiteral("存储空间"), 4, AFUITheme::textPrimary()), new ProgressBar(kStorageUsed),
                                label(QStringLiteral("70% 已使用"), 6, AFUITheme::textSecondary())},
                               QStringLiteral("storageCard"));
    AFUIComponents::addArrangedSubview(row, statistics);
    AFUIComponents::addArrangedSubview(row, storage);
    return row;
}

QWidget *AFUIComponentsDemo::createModernSidebarDemo()
{
    const struct {
        const char *title;
        const char *icon;
        const char *identifier;
    } entries[] = {
        {"我的文件", "folder", "files"},   {"最近使用", "clock", "recent"},
        {"我听", "music.note", "music"},    {"我看", "tv", "video"},
        {"传输列表", "arrow.down.circle", "transfer"}, {"回收站", "trash", "trash"},
    };
    QList<AFSidebarItemPtr> items;
    for (const auto &entry : entries)
        items << AFSidebarItem::itemWithTitle(QString::fromUtf8(entry.title), QString::fromUtf8(entry.icon),
                                              QString::fromUtf8(entry.identifier));
    AFSidebar *sidebar = AFSidebar::sidebarWithItems(items);
    sidebar->setObjectName(QStringLiteral("modernSidebarDemo"));
    sidebar->setFixedSize(200, 300);
    // Must match an identifier from the table above, and needs the items to be in the sidebar
    // already.
    sidebar->selectItemWithIdentifier(QStringLiteral("files"));
    return sidebar;
}

QWidget *AFUIComponentsDemo::createModernTableDemo()
{
    // Despite its name a plain container: scrolling is done by the table inside, which the layout
    // at the end stretches over the whole 500 by 200.
    auto *scrollView = new QWidget;
    scrollView->setObjectName(QStringLiteral("modernTableDemo"));
    scrollView->setFixedSize(500, 200);
    AFTableView *table = AFTableView::modernTableView(scrollView);
    table->setObjectName(QStringLiteral("modernTable"));
    table->applyModernStyling();
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without a horizontal bar the columns have to fit: 200 + 100 + 150 is 450 of the 500
    // available.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const struct {
        const char *identifier;
        const char *title;
        int width;
    } columns[] = {{"name", "文件名", 200}, {"size", "大小", 100}, {"date", "修改时间", 150}};
    // Parented to the table because setModel does not take ownership. The column count comes from
    // the array, so a new entry there is enough to add a column.
    auto *model = new QStandardItemModel(0, int(std::size(columns)), table);
    for (int i = 0; i < int(std::size(columns)); ++i) {
        auto *header = new QStandardItem(QString::fromUtf8(columns[i].title));
        // Keeps the identifier beside the visible title, so a column can be recognised without
        // comparing translated text.
        header->setData(QString::fromUtf8(columns[i].identifier), Qt::UserRole);
        model->setHorizontalHeaderItem(i, header);
    }
    table->setModel(model);
    // Has to follow setModel: the header has no sections to resize until the model supplies the
    // columns.
    for (int i = 0; i < int(std::size(columns)); ++i)
        table->setColumnWidth(i, columns[i].width);
    auto *fill = new QVBoxLayout(scrollView);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(table);
    return scrollView;
}

void AFUIComponentsDemo::applyModernStyleToWindow(QWidget *window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AFUITheme::backgroundPrimary());
    window->setPalette(palette);
    // Makes Qt paint the palette's window colour even when the widget is not a top-level window.
    window->setAutoFillBackground(true);
    // The content reaches under the title bar, which draws no background of its own.
    window->setProperty("titlebarAppearsTransparent", true);
    window->setProperty("fullSizeContentView", true);
    // Rounding applies only to a QMainWindow that already has its central widget, so set that
    // before calling; other windows get just the background and the properties.
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window); mainWindow && mainWindow->centralWidget())
        AFUIComponents::applyRoundedCornersToView(mainWindow->centralWidget(), 12);
}

// Styles the current title along with the layer, so the button needs its title first.
void AFUIComponentsDemo::applyModernStyleToButton(platform::ui::Button *button) { AFUIComponents::applyPrimaryButtonStyle(button); }

// Accepts any QTableView, not just an AFTableView, since the styling is a static function.
void AFUIComponentsDemo::applyModernStyleToTableView(QTableView *table) { AFTableView::applyModernStyle(table); }
