/*
 * Builds the main window's view tree and keeps it in shape by hand. setupLayout() runs once and
 * makes the sidebar, the top bar and the split content area, storing them in the shared shell and
 * sidebar state. Most positions are then computed by the layout methods, which the event filter
 * calls on resize: the root view's resize sets the sizes of the sidebar and the right area, whose
 * own resizes go on to their contents. Collapsing the sidebar moves only the right area's leading
 * edge, with each animation step passing through the same root layout. The event filter also turns
 * mouse events into window drags, top bar double clicks and avatar clicks.
 */
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"

#include "mainwindow/AFMainWindowObservers.h"
#include "mainwindow/AFSidebarCollapseState.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/image.h"
#include "platform/ui/image_object.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/layer.h"
#include "platform/ui/split_view.h"
#include "platform/ui/window_drag.h"
#include "platform/user_defaults.h"
#include "ui/AFResourceLookup.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFTopNavigationButton.h"
#include "ui/AFUITheme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {
// A double because it is also a position of the right area's animated leading edge; it is cut to
// an int where geometry is set.
constexpr double kSidebarWidth = 80;
constexpr int kTopBarHeight = 40;
// The tabs are taller than the top bar, so layoutTopBar() centres them with a negative offset.
constexpr int kTabWidth = 70;
constexpr int kTabHeight = 60;
constexpr int kNavButtonWidth = 44;
constexpr int kNavButtonHeight = 48;
constexpr int kStackGap = 16;
// The collapsed state is saved under this key; with another key, a choice saved earlier would no
// longer be found.
const QString kCollapsedKey = QStringLiteral("AFSidebarCollapsedState");

// Without a valid colour no layer background is set. The object name matters: layoutSidebar() and
// contentView() find some of these views by it.
QWidget *plainView(QWidget *parent, const QString &name, const QColor &background = {})
{
    auto *view = new QWidget(parent);
    view->setObjectName(name);
    if (background.isValid())
        platform::ui::Layer::of(view)->setBackgroundColor(background);
    return view;
}

// The logo from the bundle, tried folder by folder; a null pixmap when none reads as an image.
QPixmap findLogo()
{
    for (const QString &folder : {QStringLiteral("Resources/images/tabbar/svg"), QStringLiteral("images/tabbar/svg"), QString()}) {
        const QString path = AFResourceLookup::resourcePath(QStringLiteral("logo"), QStringLiteral("svg"), folder);
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        const QPixmap image = platform::ui::loadImage(path, QSizeF(40, 40));
        // A file that exists but cannot be read as an image does not end the search.
        if (!image.isNull())
            return image;
    }
    // The last attempt, by image name. A null result here makes setupSidebarContent() draw its own
    // round plate.
    return platform::ui::imageNamed(QStringLiteral("logo"));
}

// The strings hold UTF-8, so they must be converted with fromUtf8(). The identifier serves twice:
// sidebarButtonClicked() compares it to choose the route, and with "Button" added it is the object
// name.
struct LowerButton {
    const char *title;
    const char *iconName;
    const char *identifier;
};
// From the user area upwards.
constexpr LowerButton kLowerButtons[] = {
    {"帮助", "tabbar_help", "help"},
    {"传输", "sidebar_transmission", "transfer"},
    {"设置", "sidebar_setting", "settings"},
    {"我聊", "tabbar_chat", "chat"},
};
} // namespace

// Defaults passed in the options are used before the process-wide ones, so all settings read
// through here can be kept apart.
platform::UserDefaults &AFMainWindowController::defaults() const
{
    return m_options.defaults ? *m_options.defaults : platform::UserDefaults::standardUserDefaults();
}

// The window must exist by now, as it is used below without a check. The parts are first made
// without parents and joined afterwards, which lets the order of joining decide what is drawn on
// top.
void AFMainWindowController::setupLayout()
{
    if (m_shell.hasSetupLayout) {
        qCInfo(lcMainWindow).noquote() << QStringLiteral("[DEBUG] setupLayout 已经执行过，避免重复初始化");
        return;
    }
    // Set before any view is built, so a second call, even one made during the set-up, leaves at
    // once.
    m_shell.hasSetupLayout = true;
    if (!m_collapse) {
        // The collapse state does not know where its value is stored; it is handed this callback
        // to save it.
        m_collapse = std::make_unique<AFSidebarCollapseState>([this](bool collapsed) {
            defaults().setBool(collapsed, kCollapsedKey);
        });
    }

    auto *root = plainView(nullptr, QStringLiteral("layoutRootView"), AFUITheme::backgroundPrimary());
    m_shell.layoutRootView = root;
    // Expects the module buttons to be there already: it moves the existing ones into the sidebar
    // and makes none.
    setupSidebarContent();
    m_shell.rightAreaContainer = plainView(nullptr, QStringLiteral("rightAreaContainer"), AFUITheme::backgroundSecondary());
    m_shell.rightAreaContainer->setProperty("zPosition", 0.0);
    setupTopNavigationBar();
    m_shell.contentArea = plainView(nullptr, QStringLiteral("contentArea"), AFUITheme::backgroundTertiary());
    m_shell.splitView = new platform::ui::SplitView;
    m_shell.splitView->setObjectName(QStringLiteral("splitView"));
    m_shell.splitView->setVertical(true);
    m_shell.splitView->setDividerStyle(platform::ui::SplitView::DividerStyle::Thin);
    setupMainContentArea();

    // The main content view comes from setupMainContentArea(), so that call has to come before
    // this line.
    m_shell.splitView->addArrangedSubview(m_shell.mainContentView);
    auto *contentLayout = new QHBoxLayout(m_shell.contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_shell.splitView);
    m_shell.topNavigationBar->setParent(m_shell.rightAreaContainer);
    m_shell.contentArea->setParent(m_shell.rightAreaContainer);
    m_shell.sidebarView->setParent(root);
    m_shell.rightAreaContainer->setParent(root); // above the sidebar in drawing order
    m_sidebar.rightAreaLeading = kSidebarWidth;
    // These views have no layout manager. Their resize events reach eventFilter(), which calls the
    // matching layout method, and presses on them can start a window drag.
    for (QWidget *view : {root, m_shell.sidebarView.data(), m_shell.rightAreaContainer.data(), m_shell.topNavigationBar.data()})
        view->installEventFilter(this);

    auto *contentView = plainView(nullptr, QStringLiteral("windowContentView"));
    auto *pin = new QHBoxLayout(contentView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(root);
    if (auto *mainWindow = qobject_cast<QMainWindow *>(m_window.data())) {
        // The earlier central widget is taken out and deleted at once, so that it does not linger
        // beneath the new content.
        delete mainWindow->takeCentralWidget();
        mainWindow->setCentralWidget(contentView);
    }
    m_window->installEventFilter(this);
    // Gives the views a first geometry now, without waiting for a resize event.
    layoutRootView();

    // A sidebar that starts collapsed is put in place without animation, so the window does not
    // open with a sliding panel.
    if (m_sidebar.isSidebarCollapsed)
        applySidebarCollapsedState(true, false);
    if (!m_shell.navButtons.isEmpty()) {
        // Only marks the first tab and its index; no click handler runs, so no page is switched
        // here.
        m_shell.navButtons.first()->setSelected(true);
        m_shell.currentTopNavIndex = 0;
    }
}

// Builds the sidebar from top to bottom: logo, window controls, module buttons, user area. Most
// children get their final place in layoutSidebar(); only positions within the small containers
// are fixed here.
void AFMainWindowController::setupSidebarContent()
{
    auto *sidebar = plainView(nullptr, QStringLiteral("sidebarView"), AFUITheme::backgroundSecondary());
    auto *layer = platform::ui::Layer::of(sidebar);
    layer->setCornerRadius(0);
    layer->setShadowColor(Qt::black);
    layer->setShadowOffset(QSizeF(2, 0));
    layer->setShadowRadius(4);
    layer->setShadowOpacity(0.1);
    m_shell.sidebarView = sidebar;

    auto *logo = plainView(sidebar, QStringLiteral("logoContainer"));
    const QPixmap image = findLogo();
    if (!image.isNull()) {
        auto *imageView = new QLabel(logo);
        imageView->setObjectName(QStringLiteral("logoImageView"));
        // The aspect ratio is kept, so a picture that is not square fills the 40 by 40 box in one
        // direction only and is centred in the other.
        imageView->setPixmap(image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        imageView->setAlignment(Qt::AlignCenter);
        imageView->setGeometry(0, 0, 40, 40);
    } else {
        platform::ui::Layer::of(logo)->setBackgroundColor(AFUITheme::primaryColor());
        // Half of the 40 point side, which turns the square plate into a circle.
        platform::ui::Layer::of(logo)->setCornerRadius(20);
        auto *five = new QLabel(QStringLiteral("5"), logo);
        five->setObjectName(QStringLiteral("logoPlaceholderLabel"));
        QFont font = five->font();
        font.setPixelSize(24);
        font.setBold(true);
        five->setFont(font);
        five->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        five->setAlignment(Qt::AlignCenter);
        five->setGeometry(0, 0, 40, 40);
    }

    // The window's own close, minimise and zoom buttons: the window has no title bar.
    auto *controls = plainView(sidebar, QStringLiteral("windowControlsContainer"));
    struct Control {
        const char *name;
        const char *color;
        int x;
    };
    for (const Control &c : {Control{"closeButton", "#FF5F57", 8}, Control{"miniaturizeButton", "#FEBC2E", 28},
                             Control{"zoomButton", "#28C840", 48}}) {
        auto *button = new QPushButton(controls);
        button->setObjectName(QString::fromUtf8(c.name));
        button->setFocusPolicy(Qt::NoFocus);
        // The style's margins leave 12 by 12 of the 14 by 16 button (14 - 1 - 1 and 16 - 2 - 2),
        // and the radius of 6 makes that a full circle.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px;"
                                             " margin: 2px 1px 2px 1px; }").arg(QString::fromUtf8(c.color)));
        button->setGeometry(c.x, 6, 14, 16);
    }
    // The handlers hold a guarded pointer, because the window may be destroyed before the buttons
    // are.
    QPointer<QWidget> window = m_window;
    connect(controls->findChild<QPushButton *>(QStringLiteral("closeButton")), &QPushButton::clicked, this, [window] {
        if (window)
            window->close();
    });
    connect(controls->findChild<QPushButton *>(QStringLiteral("miniaturizeButton")), &QPushButton::clicked, this, [window] {
        if (window)
            window->showMinimized();
    });
    connect(controls->findChild<QPushButton *>(QStringLiteral("zoomButton")), &QPushButton::clicked, this, [window] {
        if (window)
            window->isMaximized() ? window->showNormal() : window->showMaximized();
    });

    auto *navigation = plainView(sidebar, QStringLiteral("navigationScrollView"));
    for (int i = 0; i < m_shell.navigationButtons.size(); ++i) {
        if (AFSidebarNavigationButton *button = m_shell.navigationButtons.at(i)) {
            button->setParent(navigation);
            // A step of 64 is the button height of 48 plus a gap of 16, so the fourth button
            // covers 192 to 240 of the container. A missing button leaves its place empty and the
            // others do not move up. The left edge is (80 - 44) / 2 = 18.
            button->setGeometry(int(kSidebarWidth - kNavButtonWidth) / 2, 64 * i, kNavButtonWidth, kNavButtonHeight);
        }
    }
    m_shell.navigationScrollView = navigation;
    setupSidebarUserInfo();
    if (!m_shell.navigationButtons.isEmpty() && m_shell.navigationButtons.first()) {
        // Sets the mark and the index together, so that the state agrees with the button drawn as
        // selected.
        m_shell.navigationButtons.first()->setSelected(true);
        m_shell.selectedNavigationIndex = 0;
    }
}

// Makes the lower part of the sidebar and stores each view in the sidebar state. The name label
// starts with the signed-out text and the avatar with a grey symbol. layoutSidebar() places them
// all.
void AFMainWindowController::setupSidebarUserInfo()
{
    QWidget *sidebar = m_shell.sidebarView;
    // The VIP buy button: its picture, or a red plate when the bundle has none.
    auto *vip = new QPushButton(sidebar);
    vip->setObjectName(QStringLiteral("vipBuyButton"));
    vip->setFlat(true);
    vip->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    const QString vipImage = AFResourceLookup::resourcePath(QStringLiteral("vip_buy_button"), QStringLiteral("png"), QStringLiteral("images"));
    const QPixmap vipPicture = vipImage.isEmpty() ? QPixmap() : platform::ui::loadImage(vipImage, QSizeF(64, 24));
    if (!vipPicture.isNull()) {
        vip->setIcon(QIcon(vipPicture));
        vip->setIconSize(QSize(64, 24));
    } else {
        platform::ui::Layer::of(vip)->setBackgroundColor(AFUITheme::dangerColor());
    }
    connect(vip, &QPushButton::clicked, this, [this, vip] { vipBuyButtonClicked(vip); });
    m_sidebar.vipBuyButton = vip;
    auto *name = new QLabel(QStringLiteral("未登录"), sidebar);
    name->setObjectName(QStringLiteral("sidebarUserNameLabel"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    // The name with alpha is needed here: the plain colour name would drop the transparency.
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;")
                            .arg(platform::ui::secondaryLabelColor().name(QColor::HexArgb)));
    m_sidebar.sidebarUserNameLabel = name;
    auto *avatar = new QLabel(sidebar);
    avatar->setObjectName(QStringLiteral("sidebarUserAvatarView"));
    avatar->setAccessibleName(QStringLiteral("用户头像"));
    avatar->setAlignment(Qt::AlignCenter);
    platform::ui::Layer::of(avatar)->setCornerRadius(20);
    // Cuts the picture to the round shape; the corner radius of 20 is half the avatar's side.
    platform::ui::Layer::of(avatar)->setMasksToBounds(true);
    platform::ui::Layer::of(avatar)->setBorderWidth(1);
    platform::ui::Layer::of(avatar)->setBorderColor(platform::ui::separatorColor());
    const platform::ui::Image placeholder = platform::ui::systemSymbolImage(QStringLiteral("person.circle.fill"));
    if (!placeholder.isNull())
        avatar->setPixmap(placeholder.pixmapTinted(platform::ui::grayColor(), QSizeF(40, 40)));
    // A label has no click signal, so eventFilter() watches for presses on it.
    avatar->installEventFilter(this);
    m_sidebar.sidebarUserAvatarView = avatar;
    // The order must match kLowerButtons, since the loop pairs the two by index. A swap in one
    // alone would store a button under another one's name.
    QPointer<AFSidebarNavigationButton> *buttonSlots[] = {&m_sidebar.helpButton, &m_sidebar.transferButton,
                                                   &m_sidebar.settingsButton, &m_sidebar.chatButton};
    for (int i = 0; i < 4; ++i) {
        const LowerButton &spec = kLowerButtons[i];
        auto *button = AFSidebarNavigationButton::buttonWithTitle(QString::fromUtf8(spec.title), QString::fromUtf8(spec.iconName),
                                                                  QString::fromUtf8(spec.identifier), sidebar);
        button->setObjectName(QString::fromUtf8(spec.identifier) + QStringLiteral("Button"));
        button->setAction(this, "sidebarButtonClicked:", [this](platform::ui::Button *sender) {
            sidebarButtonClicked(qobject_cast<AFSidebarNavigationButton *>(sender));
        });
        *buttonSlots[i] = button;
    }
    // Comes after the loop, when the chat button has been stored.
    addMessageRedDotToChatButton();
}

// Places the upper parts from fixed offsets and the lower ones upwards from the bottom edge. At a
// height of 800 the VIP button's top is at 766, the name's at 726 and the avatar's at 670,
// followed by the four buttons at 606, 542, 478 and 414.
void AFMainWindowController::layoutSidebar()
{
    QWidget *sidebar = m_shell.sidebarView;
    if (!sidebar)
        return;
    const int h = sidebar->height();
    const int centreX = int(kSidebarWidth - kNavButtonWidth) / 2;
    if (auto *logo = sidebar->findChild<QWidget *>(QStringLiteral("logoContainer"), Qt::FindDirectChildrenOnly))
        logo->setGeometry(20, 50, 40, 40);
    if (auto *controls = sidebar->findChild<QWidget *>(QStringLiteral("windowControlsContainer"), Qt::FindDirectChildrenOnly))
        controls->setGeometry(7, 10, 80, 28);
    // The logo's top of 50, its height of 40 and a gap of 20 put the module buttons at 110.
    if (m_shell.navigationScrollView)
        m_shell.navigationScrollView->setGeometry(0, 50 + 40 + 20, int(kSidebarWidth), 248);
    // Stacked from the bottom: VIP button, name, avatar, then help, transfer, settings and chat.
    int bottom = h - 10;
    if (m_sidebar.vipBuyButton)
        m_sidebar.vipBuyButton->setGeometry(8, bottom - 24, 64, 24);
    bottom -= 24 + kStackGap;
    if (m_sidebar.sidebarUserNameLabel)
        m_sidebar.sidebarUserNameLabel->setGeometry(6, bottom - 24, int(kSidebarWidth) - 12, 24);
    bottom -= 24 + kStackGap;
    if (m_sidebar.sidebarUserAvatarView)
        m_sidebar.sidebarUserAvatarView->setGeometry(20, bottom - 40, 40, 40);
    bottom -= 40 + kStackGap;
    for (QWidget *button : {static_cast<QWidget *>(m_sidebar.helpButton), static_cast<QWidget *>(m_sidebar.transferButton),
                            static_cast<QWidget *>(m_sidebar.settingsButton), static_cast<QWidget *>(m_sidebar.chatButton)}) {
        // The running edge moves up even when a button is missing, so the remaining ones keep
        // their places.
        if (button)
            button->setGeometry(centreX, bottom - kNavButtonHeight, kNavButtonWidth, kNavButtonHeight);
        bottom -= kNavButtonHeight + kStackGap;
    }
}

// Makes the bar's parts without placing them, apart from the tabs inside their container. The
// bar's width is not known yet; layoutTopBar() does the rest on the first resize.
void AFMainWindowController::setupTopNavigationBar()
{
    auto *bar = plainView(nullptr, QStringLiteral("topNavigationBar"), AFUITheme::backgroundSecondary());
    m_shell.topNavigationBar = bar;
    auto *container = plainView(bar, QStringLiteral("navButtonsContainer"));
    m_shell.navButtonsContainer = container;
    const QStringList titles = {QStringLiteral("网盘"), QStringLiteral("备份"), QStringLiteral("密档"), QStringLiteral("记事")};
    for (int k = 0; k < titles.size(); ++k) {
        auto *tab = AFTopNavigationButton::buttonWithTitle(titles.at(k), container);
        tab->setObjectName(QStringLiteral("topTab_%1").arg(k));
        // The tabs stand side by side without a gap, so layoutTopBar() can take their total width
        // as 70 times their number, 280 for these four.
        tab->setGeometry(kTabWidth * k, 0, kTabWidth, kTabHeight);
        tab->setAction(this, "navButtonClicked:", [this](platform::ui::Button *sender) { navButtonClicked(sender); });
        m_shell.navButtons << tab;
    }
    auto *search = new QLineEdit(bar);
    search->setObjectName(QStringLiteral("topSearchField"));
    search->setPlaceholderText(QStringLiteral("搜索(Command+K或/)"));
    search->setClearButtonEnabled(true);
    search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The border colour carries its alpha in the style text: black with alpha 64 becomes
    // #40000000.
    search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 16px; padding: 0 12px;"
                                         " font-size: 13px; background: palette(base); }")
                              .arg(QColor(0, 0, 0, 64).name(QColor::HexArgb)));
    m_shell.topSearchField = search;
    // Return hands the search to the drive page, which is looked up at that moment and not stored
    // in the connection.
    connect(search, &QLineEdit::returnPressed, this, [this] { drivePage().searchFieldDidSearch(); });
    auto *label = new QLabel(QStringLiteral("净网2025"), bar);
    label->setObjectName(QStringLiteral("netCleanLabel"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AFUITheme::textSecondary().name()));
    m_shell.netCleanLabel = label;
    auto *agreement = new QPushButton(bar);
    agreement->setObjectName(QStringLiteral("serviceAgreementButton"));
    agreement->setFlat(true);
    agreement->setCursor(Qt::PointingHandCursor);
    // A rich-text label inside the flat button draws the linked part.
    auto *agreementText = new QLabel(agreement);
    agreementText->setObjectName(QStringLiteral("serviceAgreementText"));
    agreementText->setTextFormat(Qt::RichText);
    // Mouse events pass through the text to the button beneath; otherwise clicking the words would
    // not press it.
    agreementText->setAttribute(Qt::WA_TransparentForMouseEvents);
    agreementText->setText(QStringLiteral("<span style=\"font-size:12px; color:%1\">请遵循<span style=\"color:%2;"
                                          " text-decoration: underline\">《服务协议》</span>严禁违法违规信息</span>")
                               .arg(AFUITheme::textSecondary().name(), AFUITheme::primaryColor().name()));
    agreementText->adjustSize();
    // A button does not size itself to a child label, so it takes the measured size of the text.
    // layoutTopBar() relies on this size when it tests whether the text fits.
    agreement->setFixedSize(agreementText->size());
    agreement->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(agreement, &QPushButton::clicked, this, [this, agreement] { serviceAgreementButtonClicked(agreement); });
    m_shell.serviceAgreementButton = agreement;
    auto *vip = AFTopNavigationButton::buttonWithIcon(QStringLiteral("crown.fill"), bar);
    vip->setObjectName(QStringLiteral("vipButton"));
    vip->setToolTip(QStringLiteral("长期VIP"));
    vip->setAction(this, "vipButtonClicked:", [this](platform::ui::Button *sender) { vipButtonClicked(sender); });
    m_shell.vipButton = vip;
}

// Works from left to right, with x as the next free position after the search field. Texts that do
// not fit are hidden, not shortened.
void AFMainWindowController::layoutTopBar()
{
    QWidget *bar = m_shell.topNavigationBar;
    if (!bar)
        return;
    const int w = bar->width();
    const int h = bar->height();
    const int tabs = kTabWidth * int(m_shell.navButtons.size());
    if (m_shell.navButtonsContainer)
        m_shell.navButtonsContainer->setGeometry(20, (h - kTabHeight) / 2, tabs + 40, kTabHeight);
    // The search field sits in the bar's middle. In a narrow window it keeps clear of the tabs and
    // the crown (moved right, then narrowed), and the texts after it show only when they fit whole.
    constexpr int kGap = 12;
    constexpr int kSearchWidth = 320;
    constexpr int kMinSearchWidth = 160;
    const int right = w - 16 - 28 - kGap; // the crown's place, kept whether it shows or not
    int x = 0;
    if (m_shell.topSearchField) {
        // At a bar width of 1000 the middle position, 340, wins over 20 + 280 + 12 = 312, and the
        // field keeps its full 320. At 600 the field starts at 312 and, with the right limit at
        // 544, narrows to 232.
        const int left = std::max((w - kSearchWidth) / 2, 20 + tabs + kGap);
        const int width = std::max(kMinSearchWidth, std::min(kSearchWidth, right - left));
        m_shell.topSearchField->setGeometry(left, (h - 32) / 2, width, 32);
        // QRect::right() is the last column inside the rectangle, so 1 is added before the gap of
        // 20.
        x = m_shell.topSearchField->geometry().right() + 1 + 20;
    }
    const QSize labelSize = m_shell.netCleanLabel ? m_shell.netCleanLabel->sizeHint() : QSize();
    const QSize agreementSize = m_shell.serviceAgreementButton ? m_shell.serviceAgreementButton->size() : QSize();
    const bool labelFits = x + labelSize.width() <= right;
    if (m_shell.netCleanLabel) {
        m_shell.netCleanLabel->setGeometry(x, (h - labelSize.height()) / 2, labelSize.width(), labelSize.height());
        m_shell.netCleanLabel->setVisible(labelFits);
        x += labelSize.width() + 5;
    }
    if (m_shell.serviceAgreementButton) {
        m_shell.serviceAgreementButton->move(x, (h - agreementSize.height()) / 2);
        // The agreement also needs the label before it to fit, so it does not appear alone after a
        // hidden label.
        m_shell.serviceAgreementButton->setVisible(labelFits && x + agreementSize.width() <= right);
    }
    if (m_shell.vipButton)
        m_shell.vipButton->setGeometry(w - 16 - 28, (h - 28) / 2, 28, 28);
}

// Joins the drive page's file sidebar and its file main area in a split view that fills the main
// content view. The drive page is made here if it does not exist yet.
void AFMainWindowController::setupMainContentArea()
{
    m_shell.mainContentView = plainView(nullptr, QStringLiteral("mainContentView"), AFUITheme::backgroundTertiary());
    auto *split = new platform::ui::SplitView(m_shell.mainContentView);
    split->setObjectName(QStringLiteral("fileSplitView"));
    split->setVertical(true);
    split->setDividerStyle(platform::ui::SplitView::DividerStyle::Thin);
    // The file sidebar's divider stays at its width; both panes are laid out after every resize.
    const double sidebarWidth = drivePage().views().sidebarWidth;
    platform::ui::SplitView::Delegate delegate;
    delegate.constrainMinCoordinate = [sidebarWidth](platform::ui::SplitView *, double proposed, int divider) {
        // Minimum and maximum share this function, so the first divider has a single allowed
        // position, the sidebar's width. Other dividers keep the proposed one.
        return divider == 0 ? sidebarWidth : proposed;
    };
    delegate.constrainMaxCoordinate = delegate.constrainMinCoordinate;
    // The split view keeps these callbacks, so they hold the controller weakly and do nothing once
    // it is gone.
    QPointer<AFMainWindowController> weakSelf(this);
    delegate.didResizeSubviews = [weakSelf](platform::ui::SplitView *) {
        if (!weakSelf)
            return;
        for (QWidget *pane : {weakSelf->drivePage().views().fileSidebarView.data(), weakSelf->drivePage().views().fileMainArea.data()})
            if (pane)
                pane->updateGeometry();
    };
    split->setDelegate(std::move(delegate));
    drivePage().views().fileSplitView = split;
    // Both set-up calls must come before the lines below, which use the two panes without checking
    // for null.
    drivePage().setupFileSidebar();
    drivePage().setupFileMainArea();
    // The file sidebar's width is required; the file main area takes every change of the window's.
    drivePage().views().fileSidebarView->setFixedWidth(int(sidebarWidth));
    split->addArrangedSubview(drivePage().views().fileSidebarView);
    split->addArrangedSubview(drivePage().views().fileMainArea);
    split->setHoldingPriority(1000, 0);
    split->setHoldingPriority(250, 1);
    auto *pin = new QHBoxLayout(m_shell.mainContentView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(split);
    // The divider's first position is set through the main queue, after the panes have been added.
    // Both objects are checked because either may be gone when the block runs.
    platform::runOnMain([weakSelf, split = QPointer<platform::ui::SplitView>(split), sidebarWidth] {
        if (weakSelf && split)
            split->setPosition(sidebarWidth, 0);
    });
}

// The one place that sets the geometry of the top-level views. Resizes, collapse steps and new
// pages all come through here, so it must be cheap and may run at any time, even while some views
// do not exist yet.
void AFMainWindowController::layoutRootView()
{
    QWidget *root = m_shell.layoutRootView;
    if (!root)
        return;
    const int w = root->width();
    const int h = root->height();
    if (m_shell.sidebarView)
        m_shell.sidebarView->setGeometry(0, 0, int(kSidebarWidth), h);
    if (QWidget *right = m_shell.rightAreaContainer) {
        // The leading edge has fractions while it is animated, so it is rounded. At a root width
        // of 1280 and an edge of 80 the right area is 1200 wide; as the edge moves left, the area
        // grows by the same amount.
        const int leading = qRound(m_sidebar.rightAreaLeading);
        right->setGeometry(leading, 0, w - leading, h);
        if (m_shell.topNavigationBar)
            m_shell.topNavigationBar->setGeometry(0, 0, right->width(), kTopBarHeight);
        if (m_shell.contentArea)
            m_shell.contentArea->setGeometry(0, kTopBarHeight, right->width(), h - kTopBarHeight);
    }
    // Pages of the whole window right of the sidebar: help, life, social, new feature, settings and
    // transfer.
    for (QWidget *page : {m_routing.helpPageContainer.data(), m_routing.lifePageContainer.data(),
                          m_routing.createPageContainer.data(),
                          m_routing.socialPageContainer.data(), m_routing.settingsPageContainer.data(),
                          m_routing.transmissionPageContainer.data()}) {
        // A page that has been placed under another parent is left alone. Those handled here start
        // at the sidebar's full width even when it is collapsed, and are raised above the right
        // area; hidden ones are sized too, so they are ready when shown.
        if (page && page->parentWidget() == root) {
            page->setGeometry(int(kSidebarWidth), 0, w - int(kSidebarWidth), h);
            page->raise();
        }
    }
}

// Serves all watched views with one chain of branches, where the first match wins. Only the top
// bar's double click and the press on the avatar are consumed; other events go on to their view.
bool AFMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // Setting sizes in layoutRootView() resizes the sidebar and the top bar in turn, and their
        // events come back here for their own layout.
        if (watched == m_shell.layoutRootView)
            layoutRootView();
        else if (watched == m_shell.sidebarView)
            layoutSidebar();
        else if (watched == m_shell.topNavigationBar)
            layoutTopBar();
        else if (watched == m_window.data())
            m_center->post(NSWindowDidResizeNotification, m_window.data());
    } else if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
               && watched == m_window.data() && m_shell.observesAppearance) {
        updateUIForCurrentAppearance();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_shell.topNavigationBar) {
        handleTopBarDoubleClick(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_sidebar.sidebarUserAvatarView) {
        userAvatarClicked(m_sidebar.sidebarUserAvatarView);
        return true;
    } else if (event->type() == QEvent::MouseButtonPress && watched != m_window.data()) {
        // The window moves by its background once the pointer moves with the button held, so
        // that a double click still reaches the top bar.
        auto *press = static_cast<QMouseEvent *>(event);
        // The same press reaches the filter again on its way up the parents: the first one counts.
        const bool samePress = m_dragPress && m_dragPress->timestamp() == press->timestamp();
        if (press->button() == Qt::LeftButton && !samePress) {
            // The event object belongs to Qt and is gone after this call, so a copy is kept until
            // the drag starts. Its timestamp is copied too, as the test for a repeated press
            // depends on it.
            m_dragPress = std::make_unique<QMouseEvent>(press->type(), press->position(), press->scenePosition(),
                                                        press->globalPosition(), press->button(), press->buttons(),
                                                        press->modifiers());
            m_dragPress->setTimestamp(press->timestamp());
            m_dragView = static_cast<QWidget *>(watched);
        }
    } else if (event->type() == QEvent::MouseMove && m_dragPress && m_dragView) {
        auto *move = static_cast<QMouseEvent *>(event);
        const QPointF moved = move->globalPosition() - m_dragPress->globalPosition();
        // The button is already up although its release was not seen here, so the remembered press
        // no longer counts.
        if (!(move->buttons() & Qt::LeftButton)) {
            m_dragPress.reset();
        } else if (moved.manhattanLength() >= QApplication::startDragDistance()) {
            // The press is taken out of the member before the drag begins, so that moves arriving
            // during the drag cannot start a second one.
            const std::unique_ptr<QMouseEvent> press = std::move(m_dragPress);
            platform::ui::performWindowDrag(m_dragView, *press);
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_dragPress.reset();
    }
    return QObject::eventFilter(watched, event);
}

void AFMainWindowController::setupSidebarToggleButton() {}

// Flips the stored flag first and then animates to it, so a second click during the animation
// reverses the direction.
void AFMainWindowController::toggleSidebar(QObject *)
{
    auto word = [](bool collapsed) { return collapsed ? QStringLiteral("已收起") : QStringLiteral("已展开"); };
    qCInfo(lcMainWindow).noquote() << QStringLiteral("[toggleSidebar] 按钮被点击，当前状态: %1").arg(word(m_sidebar.isSidebarCollapsed));
    m_sidebar.isSidebarCollapsed = !m_sidebar.isSidebarCollapsed;
    qCInfo(lcMainWindow).noquote() << QStringLiteral("[toggleSidebar] 切换后状态: %1").arg(word(m_sidebar.isSidebarCollapsed));
    applySidebarCollapsedState(m_sidebar.isSidebarCollapsed, true);
}

// Moves the right area's leading edge to the place the collapse state plans for it, at once or by
// animation. Before the layout is built it does nothing; setupLayout() applies the stored state
// itself.
void AFMainWindowController::applySidebarCollapsedState(bool collapsed, bool animated)
{
    if (!m_collapse || !m_shell.rightAreaContainer)
        return;
    // Stopping an animation early does not emit finished(), so the old run neither jumps to its
    // end position nor calls finish().
    if (m_collapseAnimation)
        m_collapseAnimation->stop();
    const AFSidebarCollapseState::Plan plan = m_collapse->begin(collapsed, animated);
    m_shell.rightAreaContainer->setProperty("zPosition", plan.zPosition);
    if (plan.raiseRightArea)
        m_shell.rightAreaContainer->raise();
    if (!animated) {
        m_sidebar.rightAreaLeading = plan.rightAreaLeading;
        layoutRootView();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(AFSidebarCollapseState::kDurationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Starts from the present position, not from a fixed one: a slide stopped at 40 turns round at
    // 40 without a jump.
    animation->setStartValue(m_sidebar.rightAreaLeading);
    animation->setEndValue(plan.rightAreaLeading);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_sidebar.rightAreaLeading = value.toDouble();
        layoutRootView();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, end = plan.rightAreaLeading] {
        // The exact end value is set once more before the last layout, and only then is the
        // collapse state told that the movement is over.
        m_sidebar.rightAreaLeading = end;
        layoutRootView();
        m_collapse->finish();
    });
    m_collapseAnimation = animation;
    // The animation deletes itself when it stops; the guarded member then turns null, so the next
    // call does not touch a dead object.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Routes by the identifier given in kLowerButtons, not by the visible title, so the titles can
// change freely. A null sender or an unknown identifier does nothing.
void AFMainWindowController::sidebarButtonClicked(AFSidebarNavigationButton *sender)
{
    if (!sender)
        return;
    const QString identifier = sender->buttonIdentifier();
    if (identifier == QLatin1String("chat"))
        chatButtonClicked(nullptr);
    else if (identifier == QLatin1String("settings"))
        settingsButtonClicked(sender);
    else if (identifier == QLatin1String("transfer"))
        transferButtonClicked(sender);
    else if (identifier == QLatin1String("help"))
        helpButtonClicked(sender);
}
