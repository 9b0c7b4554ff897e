/*
 * Builds the customer help page and sends the user's question to the feedback service. A scrolled
 * column holds a greeting, common questions and a grid of service tiles, with an input bar fixed
 * below it. Clicking a question puts its text in the input field and sends it, as Return and the
 * send button do for typed text; the selected tile supplies the category. The reply is brought
 * back to the main thread, where an alert shows the outcome and a success tells the feedback list
 * to reload. Tile order is shared state: tags, the tile list and the service records use one
 * index.
 */
#include "settings/windows/AFHelpViewController.h"

#include "app/AFDataCenter.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/notice_alert.h"
#include "platform/ui/standard_colors.h"
#include "settings/AFFeedbackRules.h"
#include "settings/windows/AFHelpPageIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

Q_LOGGING_CATEGORY(lcHelpPage, "halvern.settings.help")

namespace {

constexpr int kTileSize = 120;
// The distance from one tile's left or top edge to the next: a 120-point tile plus a 15-point gap.
constexpr int kTileStep = 135;
constexpr int kTilesPerRow = 5;
// A dynamic property set on rows and tiles; eventFilter leaves widgets without it alone.
const char kViewRole[] = "helpHoverRole"; // "question" or "service"

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // The colour goes in through the palette's WindowText role, which QLabel paints its text with,
    // so no style sheet has to be parsed.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A borderless button that draws only its icon, or its title from the left edge (the page's rows
// and tiles draw their own backgrounds). Cheaper than a styled push button.
class PlainButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The icon wins: a button that has one never draws its title.
        if (!icon().isNull()) {
            // The box is moved so that both centres meet: a 20-point icon in a 30-point button has
            // centres 9 and 14, so it shifts by 5 each way.
            const QRect box(QPoint(0, 0), iconSize());
            icon().paint(&painter, box.translated(rect().center() - box.center()), Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
            return;
        }
        if (text().isEmpty())
            return;
        // No style draws this button, so its disabled look comes only from the palette's Disabled
        // group here and the icon's Disabled mode above.
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The palette's colours in every group, as text: a key part that two equal palettes share (the
// palette's own cache key differs for every widget).
QString paletteColours(const QPalette &palette)
{
    QString colours;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            colours += QString::number(palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)).rgba(), 16);
    return colours;
}

// A scroll bar at rest (no pointer over it, no button held on it) takes its picture from the
// pixmap cache, keyed by everything its style draws from; every new page with the same length and
// position then copies the picture instead of drawing the style's gradients again. Under the
// pointer or while pressed it draws as usual (its hovered and pressed parts are not in the key).
class RestingPictureScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Tested on every paint, so the bar changes between the cached picture and live drawing as
        // the pointer comes and goes.
        if (m_pressed || underMouse()) {
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        // All parts are drawn and none is marked active, so the stored picture is a neutral one
        // that any bar with an equal key can show.
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        const qreal ratio = devicePixelRatioF();
        // The slider position is part of the key, so each scroll offset painted at rest gets its
        // own entry, and the cache's size limit discards old ones. `upsideDown` shares a number
        // with the state flags by taking bit 30. An input that affects the drawing but is missing
        // here would bring up a picture of another state.
        const QString key = QStringLiteral("halvern-scrollbar:%1:%2x%3@%4:%5:%6:%7:%8:%9:%10:%11:%12")
                                .arg(style()->name())
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(int(option.orientation))
                                .arg(option.minimum)
                                .arg(option.maximum)
                                .arg(option.sliderPosition)
                                .arg(option.pageStep)
                                .arg(int(option.state) | (option.upsideDown ? 1 << 30 : 0))
                                .arg(int(option.direction))
                                .arg(paletteColours(palette()));
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            // The image is sized in device pixels: a bar of 10 by 590 points at ratio 2 needs 20
            // by 1180. Setting the ratio afterwards lets the style keep drawing in points.
            QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
            // The painter has to let go of the image before the image is moved into the pixmap.
            painter.end();
            picture = QPixmap::fromImage(std::move(image));
            QPixmapCache::insert(key, picture);
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Set before the base class acts, so a repaint it triggers already takes the live path.
        m_pressed = true;
        QScrollBar::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The base class finishes the release while the bar still counts as pressed; only then is
        // the flag cleared, and the update replaces the pressed look even if nothing else asks for
        // a repaint.
        QScrollBar::mouseReleaseEvent(event);
        m_pressed = false;
        update();
    }

private:
    bool m_pressed = false;
};

// A common question's row, the whole row one button: its layer draws the rounded background and
// border, the row its title from the left, inside the row's padding.
class QuestionRow : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // The insets are the row's padding: in a row 40 points high, 24 remain for the title,
        // which is centred vertically in them.
        painter.drawText(rect().adjusted(12, 8, -12, -8), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A service tile, the whole tile one button: its layer draws the rounded background and border,
// the tile its folder picture centred above its title.
class ServiceTile : public QPushButton {
public:
    // Matches the size createServiceButton asks of AFHelpPageIcons::folder, so the picture fills
    // its box without being cropped; change both together.
    static constexpr int kIconSize = 32;

    ServiceTile(const QString &title, const QPixmap &icon) : QPushButton(title), m_icon(icon) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The icon's centre sits 15 points above the tile's middle to leave room for the title. In
        // a 120-point tile the box starts at (44, 29) and its last row is 60.
        const QRect iconBox((width() - kIconSize) / 2, height() / 2 - 15 - kIconSize / 2, kIconSize, kIconSize);
        style()->drawItemPixmap(&painter, iconBox, Qt::AlignLeft | Qt::AlignVCenter, m_icon);
        painter.setPen(platform::ui::labelColor());
        // QRect::bottom() is the last row inside the box, hence the + 1 before the 8-point gap:
        // with the icon ending at 60, the title starts at 69. Five points stay free on either
        // side.
        painter.drawText(QRect(5, iconBox.bottom() + 1 + 8, width() - 10, 20), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    QPixmap m_icon;
};

// The button is 10 points larger than its icon, which gives the pointer a wider target than the
// drawn symbol.
QPushButton *makeIconButton(const QPixmap &icon, const QString &objectName, QWidget *parent)
{
    auto *button = new PlainButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

AFHelpViewController::AFHelpViewController(QObject *parent) : AFPageViewController(QStringLiteral("helpView"), parent)
{
}

AFHelpViewController::~AFHelpViewController() = default;

void AFHelpViewController::loadView(QWidget *root)
{
    root->resize(850, 650);
    // Selection and tile list start empty because setupUI appends to the list; tiles left from an
    // earlier build would shift every index. setupData has to run before setupUI, whose sections
    // are built from the two record lists.
    m_selectedServiceIndex = -1;
    m_serviceButtonViews.clear();
    setupData();
    setupUI(root);
}

void AFHelpViewController::setupData()
{
    m_hotQuestions.clear();
    for (const char16_t *title :
         {u"如何在线开发票", u"关于警惕和打击第三方违规代充", u"如何使用账号申诉", u"转码失败怎么办",
          u"如何更换或解绑手机", u"如何登录大屏Vexo", u"如何将文件投屏到大屏"})
        m_hotQuestions << QuestionRecord{QString::fromUtf16(title)};
    // A record's position here becomes its tile's tag and its place in m_serviceButtonViews, and
    // its title is sent as the feedback category. Reordering is therefore harmless to the lookup,
    // while renaming an entry changes what the service receives.
    m_services = {
        {QStringLiteral("存储"), platform::ui::systemBlueColor()},
        {QStringLiteral("数据"), platform::ui::systemOrangeColor()},
        {QStringLiteral("提醒"), platform::ui::systemRedColor()},
        {QStringLiteral("记录"), platform::ui::systemGreenColor()},
        {QStringLiteral("社交"), platform::ui::systemPurpleColor()},
        {QStringLiteral("江湖"), QColor(48, 176, 199)}, // teal
        {QStringLiteral("社区"), QColor(88, 86, 214)}, // indigo
        {QStringLiteral("我聊"), platform::ui::systemYellowColor()},
        {QStringLiteral("个人资料"), QColor(142, 142, 147)}, // grey
        {QStringLiteral("VIP服务"), QColor(255, 45, 85)}, // pink
    };
}

void AFHelpViewController::setupUI(QWidget *root)
{
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    // The scrolled content fills its background (white) and the scroll bar draws all of its own
    // pixels, so the scroll view is opaque, as the input bar is: the page's own background behind
    // the two is never seen and is not painted.
    auto *scrollView = new QScrollArea(root);
    scrollView->setAttribute(Qt::WA_OpaquePaintEvent);
    scrollView->setObjectName(QStringLiteral("scrollView"));
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of this bar and deletes the one it had.
    scrollView->setVerticalScrollBar(new RestingPictureScrollBar(Qt::Vertical, scrollView));
    scrollView->setWidgetResizable(true);
    scrollView->viewport()->setAutoFillBackground(false);
    // The content goes into the scroll view while empty: set later, it would be measured whole
    // there and every widget in it reparented (its palette resolved again), all done again at show.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    scrollView->setWidget(content); // which makes it fill its background (white)
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(30, 30, 30, 30);
    contentLayout->setSpacing(30);
    contentLayout->addWidget(setupHeaderSection(content));
    contentLayout->addWidget(setupQuickQuestionsSection(content));
    contentLayout->addWidget(setupServicesSection(content));
    // The stretch absorbs spare height in a tall window, so the sections keep together at the top.
    contentLayout->addStretch(1);
    rootLayout->addWidget(scrollView, 1);
    rootLayout->addWidget(setupInputSection(root));
}

QWidget *AFHelpViewController::setupHeaderSection(QWidget *content)
{
    auto *header = new QWidget(content);
    header->setObjectName(QStringLiteral("headerView"));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    auto *avatar = new QLabel(header);
    avatar->setObjectName(QStringLiteral("avatarImageView"));
    avatar->setFixedSize(50, 50);
    // Drawn at the label's own 50 points, so the picture is shown without scaling.
    avatar->setPixmap(AFHelpPageIcons::guestAvatar(50, platform::ui::systemBlueColor()));
    layout->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 5, 0, 0);
    texts->setSpacing(3);
    auto *greeting = makeLabel(QStringLiteral("Hi，我是你的专属客服小助手"),
                               platform::ui::systemFont(20, QFont::Medium), platform::ui::labelColor(), header);
    greeting->setObjectName(QStringLiteral("greetingLabel"));
    auto *subtitle = makeLabel(QStringLiteral("有什么可以帮助您的吗？"), platform::ui::systemFont(14),
                               platform::ui::secondaryLabelColor(), header);
    subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    texts->addWidget(greeting);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return header;
}

QWidget *AFHelpViewController::setupQuickQuestionsSection(QWidget *content)
{
    auto *section = new QWidget(content);
    section->setObjectName(QStringLiteral("quickQuestionsSection"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = makeLabel(QStringLiteral("常见问题"), platform::ui::systemFont(16, QFont::DemiBold),
                            platform::ui::labelColor(), section);
    title->setObjectName(QStringLiteral("quickQuestionTitle"));
    layout->addWidget(title);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(8);
    for (const QuestionRecord &question : std::as_const(m_hotQuestions))
        stack->addWidget(createQuestionButton(question));
    // The rows were made without a parent; adding their layout to the section's gives them the
    // section as parent, and with it an owner.
    layout->addLayout(stack);
    return section;
}

// Builds one question row. The row's text doubles as its data: questionClicked reads the question
// back from the button, so the title must stay the full question.
QWidget *AFHelpViewController::createQuestionButton(const QuestionRecord &question)
{
    auto *row = new QuestionRow(question.title);
    row->setObjectName(QStringLiteral("questionButton"));
    row->setFixedHeight(40);
    row->setProperty(kViewRole, QStringLiteral("question"));
    row->setAttribute(Qt::WA_Hover);
    platform::ui::Layer *layer = platform::ui::Layer::of(row);
    layer->setBackgroundColor(platform::ui::controlBackgroundColor());
    layer->setCornerRadius(8);
    layer->setBorderWidth(1);
    // The border is present but transparent from the start, so highlighting only changes a colour.
    layer->setBorderColor(platform::ui::clearColor());
    row->setFont(platform::ui::systemFont(14));
    row->setCursor(Qt::PointingHandCursor);
    connect(row, &QPushButton::clicked, this, [this, row] { questionClicked(row); });
    // Routes the row's Enter and Leave events to eventFilter, which does the highlighting.
    row->installEventFilter(this);
    return row;
}

QWidget *AFHelpViewController::setupServicesSection(QWidget *content)
{
    auto *section = new QWidget(content);
    section->setObjectName(QStringLiteral("servicesSection"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    auto *title = makeLabel(QStringLiteral("选择服务类型"), platform::ui::systemFont(16, QFont::DemiBold),
                            platform::ui::labelColor(), section);
    title->setObjectName(QStringLiteral("servicesTitle"));
    layout->addWidget(title);
    auto *grid = new QWidget(section);
    grid->setObjectName(QStringLiteral("serviceGrid"));
    // Rounds up to whole rows: 10 services give (10 + 4) / 5 = 2, and 11 would give 3.
    const int rows = int((m_services.size() + kTilesPerRow - 1) / kTilesPerRow);
    // The tiles are placed by hand, so no layout reports a size for the grid and it must be set
    // here. The last gap is taken off: 2 rows are 2 * 135 - 15 = 255 high, and 5 columns need 660
    // across.
    grid->setFixedHeight(rows * kTileStep - 15);
    grid->setMinimumWidth(kTilesPerRow * kTileStep - 15);
    for (int i = 0; i < m_services.size(); ++i) {
        QWidget *tile = createServiceButton(m_services.at(i), i);
        tile->setParent(grid);
        // Index 7 lands in column 2 of row 1, at (270, 135).
        tile->move((i % kTilesPerRow) * kTileStep, (i / kTilesPerRow) * kTileStep);
        m_serviceButtonViews << tile;
    }
    layout->addWidget(grid);
    return section;
}

QWidget *AFHelpViewController::createServiceButton(const ServiceRecord &service, int index)
{
    auto *tile = new ServiceTile(service.title, AFHelpPageIcons::folder(32, service.color));
    tile->setObjectName(QStringLiteral("serviceTile"));
    tile->setFixedSize(kTileSize, kTileSize);
    tile->setProperty(kViewRole, QStringLiteral("service"));
    // serviceClicked reads this to find both the service record and the tile.
    tile->setProperty("tag", index);
    tile->setAttribute(Qt::WA_Hover);
    platform::ui::Layer *layer = platform::ui::Layer::of(tile);
    layer->setBackgroundColor(platform::ui::controlBackgroundColor());
    layer->setCornerRadius(12);
    layer->setBorderWidth(2);
    // A transparent 2-point border is reserved here; hover and selection only colour it.
    layer->setBorderColor(platform::ui::clearColor());
    tile->setFont(platform::ui::systemFont(13));
    tile->setCursor(Qt::PointingHandCursor);
    connect(tile, &QPushButton::clicked, this, [this, tile] { serviceClicked(tile); });
    tile->installEventFilter(this);
    return tile;
}

QWidget *AFHelpViewController::setupInputSection(QWidget *root)
{
    auto *bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("inputContainer"));
    bar->setFixedHeight(60);
    platform::ui::Layer::of(bar)->setBackgroundColor(platform::ui::controlBackgroundColor());
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->setSpacing(10);
    auto *attach = makeIconButton(AFHelpPageIcons::plus(20, platform::ui::secondaryLabelColor()),
                                  QStringLiteral("attachButton"), bar);
    connect(attach, &QPushButton::clicked, this, &AFHelpViewController::attachFile);
    m_inputField = new QLineEdit(bar);
    m_inputField->setObjectName(QStringLiteral("inputField"));
    m_inputField->setPlaceholderText(QStringLiteral("输入您的问题..."));
    m_inputField->setFont(platform::ui::systemFont(14));
    m_inputField->setMinimumHeight(28);
    // Return sends (once): the field's own signal, so the key is not also taken as a button's.
    connect(m_inputField, &QLineEdit::returnPressed, this, &AFHelpViewController::sendMessage);
    auto *send
        = makeIconButton(AFHelpPageIcons::play(20, platform::ui::systemBlueColor()), QStringLiteral("sendButton"), bar);
    connect(send, &QPushButton::clicked, this, &AFHelpViewController::sendMessage);
    // Kept so that setSubmitting can disable the button along with the input field.
    m_sendButton = send;
    layout->addWidget(attach);
    layout->addWidget(m_inputField, 1);
    layout->addWidget(send);
    return bar;
}

// Highlights rows and tiles as the pointer enters and restores them as it leaves. It only
// observes: the event always goes on to the base class, so the buttons still handle it themselves.
bool AFHelpViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *view = qobject_cast<QWidget *>(watched); view && view->property(kViewRole).isValid()) {
            const bool isService = view->property(kViewRole).toString() == QLatin1String("service");
            // Questions have no selection, so they skip the lookup and the first half of the test
            // below lets them through.
            const qsizetype index = isService ? m_serviceButtonViews.indexOf(view) : -1;
            // The selected tile keeps its selection colours.
            if (!isService || index != m_selectedServiceIndex)
                setHighlighted(view, event->type() == QEvent::Enter);
        }
    }
    return AFPageViewController::eventFilter(watched, event);
}

// Serves rows and tiles alike. The colours for `false` are the ones both are created with, so
// leaving a view returns it to its initial look; a caller must not use it on the selected tile,
// whose tint it would overwrite.
void AFHelpViewController::setHighlighted(QWidget *view, bool highlighted)
{
    platform::ui::Layer *layer = platform::ui::Layer::of(view);
    layer->setBackgroundColor(highlighted ? platform::ui::selectedControlColor()
                                          : platform::ui::controlBackgroundColor());
    layer->setBorderColor(highlighted ? platform::ui::systemBlueColor() : platform::ui::clearColor());
}

void AFHelpViewController::questionClicked(QAbstractButton *sender)
{
    if (!sender)
        return;
    qCInfo(lcHelpPage).noquote() << QStringLiteral("问题点击: %1").arg(sender->text());
    // The row (the button itself) flashes.
    auto *flash = new QVariantAnimation(sender);
    flash->setObjectName(QStringLiteral("clickAnimation"));
    flash->setDuration(300);
    flash->setStartValue(platform::ui::systemBlueColor());
    // Ends on the resting background, so no separate reset is needed after the 300 ms.
    flash->setEndValue(platform::ui::controlBackgroundColor());
    connect(flash, &QVariantAnimation::valueChanged, sender, [sender](const QVariant &value) {
        platform::ui::Layer::of(sender)->setBackgroundColor(value.value<QColor>());
    });
    flash->start(QAbstractAnimation::DeleteWhenStopped);
    // The text must be in the field before sendMessage runs, since that reads its message from
    // there; whatever the user had typed is replaced.
    if (m_inputField)
        m_inputField->setText(sender->text());
    sendMessage();
}

// Moves the selection to the clicked tile. Clicking the selected tile again resets its colours and
// applies them once more, so it stays selected: a click never clears the selection.
void AFHelpViewController::serviceClicked(QAbstractButton *sender)
{
    if (!sender)
        return;
    const int tag = sender->property("tag").toInt();
    if (tag < 0 || tag >= m_services.size())
        return;
    qCInfo(lcHelpPage).noquote() << QStringLiteral("服务点击: %1").arg(m_services.at(tag).title);
    // The old tile is reset while the index still names it. Going from tile 2 to tile 7, tile 2
    // loses its border and tint first; with -1, no selection yet, this step is skipped.
    if (m_selectedServiceIndex >= 0 && m_selectedServiceIndex < m_serviceButtonViews.size()) {
        if (QWidget *previous = m_serviceButtonViews.at(m_selectedServiceIndex)) {
            platform::ui::Layer *layer = platform::ui::Layer::of(previous);
            layer->setBorderColor(platform::ui::clearColor());
            layer->setBackgroundColor(platform::ui::controlBackgroundColor());
        }
    }
    // From here on eventFilter treats this tile as selected, so the Leave event that follows the
    // click does not wipe the colours set below.
    m_selectedServiceIndex = tag;
    if (QWidget *tile = m_serviceButtonViews.value(tag)) {
        platform::ui::Layer *layer = platform::ui::Layer::of(tile);
        layer->setBorderColor(platform::ui::systemBlueColor());
        layer->setBackgroundColor(platform::ui::colorWithAlpha(platform::ui::systemBlueColor(), 0.18));
    }
}

void AFHelpViewController::attachFile() { qCInfo(lcHelpPage).noquote() << QStringLiteral("附件按钮点击"); }

// The common end of Return, the send button and a clicked question. The field is not cleared here:
// finishSubmission does that after a success, so a message that failed is still there to send
// again.
void AFHelpViewController::sendMessage()
{
    if (!m_inputField)
        return;
    const QString text = m_inputField->text();
    if (text.isEmpty())
        return;
    qCInfo(lcHelpPage).noquote() << QStringLiteral("发送消息: %1").arg(text);
    submitFeedback(text);
}

// Locks or unlocks the input field and the send button together. submitFeedback calls it with true
// just before the request, and finishSubmission with false whatever the result.
void AFHelpViewController::setSubmitting(bool submitting)
{
    if (m_inputField) {
        m_inputField->setEnabled(!submitting);
        m_inputField->setPlaceholderText(submitting ? QStringLiteral("正在提交反馈...")
                                                    : QStringLiteral("找不到你要的答案？点此反馈"));
    }
    if (m_sendButton)
        m_sendButton->setEnabled(!submitting);
}

void AFHelpViewController::submitFeedback(const QString &text)
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    // Checked before anything is changed, so a user who is not logged in keeps the typed text and
    // enabled controls.
    if (!user || user->userID().toString().isEmpty()) {
        platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("提示"),
                                     QStringLiteral("请先登录后再提交反馈"));
        return;
    }
    AFFeedbackRules::FeedbackPost post;
    post.text = text;
    post.userID = user->userID().toString();
    post.systemVersion = AFFeedbackRules::systemVersion();
    post.appVersion = platform::Bundle::mainBundle().shortVersionString();
    // Without a selected tile the category keeps the default of FeedbackPost.
    if (m_selectedServiceIndex >= 0 && m_selectedServiceIndex < m_services.size())
        post.category = m_services.at(m_selectedServiceIndex).title;
    setSubmitting(true);
    const QString address = AFServiceHosts::address(AFServiceHosts::Role::Feedback,
                                                    QStringLiteral("/mapp?m=post_topic&c=feedback&from=6"));
    // The user may close the page while the request is running, so the callback holds a guarded
    // pointer rather than `this`.
    QPointer<AFHelpViewController> self(this);
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("POST"), {}, AFFeedbackRules::feedbackBody(post),
        [self](const std::optional<QByteArray> &reply, const platform::OptionalError &error) {
            // The callback's arguments are references, so the error text and the reply bytes are
            // copied out for the closure that runs later.
            std::optional<QString> description;
            if (error)
                description = error->localizedDescription;
            const QByteArray data = reply.value_or(QByteArray());
            // Widgets may only be touched on the main thread. The guard is tested there too, at
            // the moment of use, so a page destroyed in the meantime is skipped.
            platform::runOnMain([self, description, data] {
                if (self)
                    self->finishSubmission(description, data);
            });
        });
}

// Ends a submission on the main thread. Controls are unlocked first, for success and failure
// alike; then the error and the reply are judged together by outcomeForReply, which also gives the
// alert its texts.
void AFHelpViewController::finishSubmission(const std::optional<QString> &error, const QByteArray &reply)
{
    setSubmitting(false);
    if (error)
        qCWarning(lcHelpPage).noquote() << QStringLiteral("提交反馈失败: %1").arg(*error);
    const AFFeedbackRules::SubmitOutcome outcome = AFFeedbackRules::outcomeForReply(error, reply);
    // The page can be destroyed while the alert is up, so members are touched again only after
    // `self` has been tested.
    QPointer<AFHelpViewController> self(this);
    platform::ui::runNoticeAlert(outcome.success ? platform::ui::AlertStyle::Informational
                                                 : platform::ui::AlertStyle::Warning,
                                 outcome.message, outcome.informative);
    // After a failure the text stays in the field and the feedback list is not told to reload.
    if (!outcome.success || !self)
        return;
    if (m_inputField)
        m_inputField->clear();
    // AFFeedbackListViewController listens for this on the same default centre and reloads, so an
    // open history page can pick up the new post.
    platform::NotificationCenter::defaultCenter().post(AFFeedbackRules::RefreshFeedbackListNotification);
}
