// The login window's look: the card and its branding side, the tab switcher and theme changes.
// The control factories, the login button and the focus effects are in _factories.cpp, the icons
// in _icons.cpp, the entrance and mode animations in _animations.cpp.
#include "account/windows/AFLoginWindowController.h"

#include "account/windows/AFTextButton.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLoggingCategory>

// Builds the card with its branding side and tabs, and recolours the window when the theme
// changes. The card comes first: setupModernMainContainer() stores it in m_mainContentView, and
// the branding side is sized from that and placed in it. The branding side must in turn be stored
// before the logo and the decorations, which attach themselves to it. Tabs can be built in two
// ways, inside the card or directly on the content view, and both store their buttons in the same
// two pointers, so later state updates reach the pair built last.
Q_DECLARE_LOGGING_CATEGORY(lcLoginWindow)

using namespace platform::ui;

namespace {

// Formats a rectangle for the log as origin, then size: Rect(410, 580, 100, 40) becomes "{{410,
// 580}, {100, 40}}".
QString rectText(const Rect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height);
}

} // namespace

// ---- card and branding -----------------------------------------------------------------------

void AFLoginWindowController::setupModernMainContainer(QWidget *contentView)
{
    const Rect content = bounds(contentView);
    // The ratios are applied once, at build time; later size changes are left to the autoresizing
    // mask. With a content view of 1000 × 640 the card is 850 × 480, placed at (75, 80).
    const double width = content.width * 0.85;
    const double height = content.height * 0.75;
    auto *card = new LayerView(Rect((content.width - width) / 2, (content.height - height) / 2, width, height),
                               contentView);
    card->setObjectName(QStringLiteral("mainContentView"));
    setAutoresizingMask(card, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    Layer *layer = card->layer();
    layer->setBackgroundColor(AFUITheme::backgroundCard());
    layer->setCornerRadius(AFUITheme::borderRadiusForSize(12));
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.15);
    layer->setShadowOffset(QSizeF(0, -4));
    layer->setShadowRadius(20);
    addSubview(contentView, card);
    m_mainContentView = card;
    setupTopTabBar(card);
}

void AFLoginWindowController::setupTopTabBar(QWidget *view)
{
    auto *bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("tabBarContainer"));
    setFrame(bar, Rect(0, 560, 850, 80));
    setAutoresizingMask(bar, Autoresizing::WidthSizable);
    m_tabBarContainer = bar;

    auto *group = new QWidget(bar);
    // The width of 210 is two tabs of 90 with a gap of 30 between them, which is why the second
    // tab starts at x = 120. Both horizontal margins are flexible, so the group keeps this width
    // when the bar grows.
    setFrame(group, Rect(470, 25, 210, 40));
    setAutoresizingMask(group, AutoresizingMask(Autoresizing::MinXMargin) | Autoresizing::MaxXMargin);
    m_tabButtonContainer = group;

    // Both tabs share this builder and differ in title, position and the member function they run.
    // The click handler copies `action`, since the parameter no longer exists when a click
    // arrives.
    auto makeTab = [this, group](const QString &title, double x, void (AFLoginWindowController::*action)()) {
        auto *tab = new AFTextButton(title, group);
        tab->setFont(systemFont(16));
        setFrame(tab, Rect(x, 0, 90, 40));
        connect(tab, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
        return tab;
    };
    m_qrCodeTabButton = makeTab(QStringLiteral("扫码登录"), 0, &AFLoginWindowController::switchToQRCodeLogin);
    m_smsTabButton = makeTab(QStringLiteral("短信登录"), 120, &AFLoginWindowController::switchToSMSLogin);
    // The bar is 50 wide and centred on a 90-wide tab: (90 - 50) / 2 = 20 for the first, 120 + 20
    // = 140 for the second. A change to the tab width or gap must be carried over here.
    auto *indicator = new LayerView(Rect(m_currentMode == 0 ? 20 : 140, 5, 50, 3), group);
    indicator->layer()->setBackgroundColor(systemBlueColor());
    indicator->layer()->setCornerRadius(1.5);
    m_tabIndicator = indicator;
    updateTabButtonState(m_qrCodeTabButton, m_currentMode == 0);
    updateTabButtonState(m_smsTabButton, m_currentMode == 2);
}

void AFLoginWindowController::setupModernLeftBranding()
{
    const Rect card = bounds(m_mainContentView);
    // Half the card, so 425 of 850 points. The form side later covers it from kFormSideLeft on,
    // which leaves the first 300 points in view.
    auto *side = new LayerView(Rect(0, 0, card.width / 2, card.height), m_mainContentView);
    side->setObjectName(QStringLiteral("leftDecorationView"));
    // Only the height follows the card; the width stays as computed here when the card gets wider.
    setAutoresizingMask(side, Autoresizing::HeightSizable);
    m_leftDecorationView = side;

    // The gradient is added before the overlay, so the overlay lies on top and blends with it.
    // Swapping the two would put the gradient over the tint.
    Layer *gradientLayer = side->layer()->addSublayer();
    gradientLayer->setFrame(bounds(side));
    gradientLayer->setAutoresizingMask(AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    Gradient gradient;
    const QColor primary = AFUITheme::primaryColor();
    const QColor light = AFUITheme::primaryLightColor();
    gradient.colors = {primary, colorWithAlpha(primary, 0.85), light, colorWithAlpha(light, 0.7)};
    // Each location belongs to the colour at the same index, so the two lists must keep the same
    // length. The second colour, for example, is reached 30% of the way along the diagonal from
    // (0, 0) to (1, 1).
    gradient.locations = {0, 0.3, 0.7, 1.0};
    gradient.startPoint = QPointF(0, 0);
    gradient.endPoint = QPointF(1, 1);
    gradientLayer->setGradient(gradient);
    Layer *overlay = side->layer()->addSublayer();
    overlay->setFrame(bounds(side));
    overlay->setAutoresizingMask(AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::HeightSizable);
    overlay->setBackgroundColor(colorWithWhite(1.0, 0.02));
    overlay->setCompositionMode(QPainter::CompositionMode_Overlay);

    addSubview(m_mainContentView, side);
    // Both calls read m_leftDecorationView, so they have to follow its assignment. The decorations
    // come last because they end with the layout pass that also places the logo.
    setupModernLogo();
    setupModernDecorations();
}

void AFLoginWindowController::setupModernLogo()
{
    QWidget *side = m_leftDecorationView;
    auto *group = new QWidget(side);
    group->setObjectName(QStringLiteral("logoContainer"));

    auto *circle = new LayerView(group);
    circle->setObjectName(QStringLiteral("logoCircle"));
    Layer *layer = circle->layer();
    layer->setBackgroundColor(colorWithWhite(1.0, 0.25));
    // Half of the 120-point width and height set in the constraints below, which makes the square
    // a circle. The three values have to change together.
    layer->setCornerRadius(60);
    layer->setBorderWidth(1);
    layer->setBorderColor(colorWithWhite(1.0, 0.3));
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.1);
    layer->setShadowOffset(QSizeF(0, 2));
    layer->setShadowRadius(8);

    QLabel *logo = createLabel(QStringLiteral("Vexo"), boldSystemFont(42), Qt::white);
    // The label becomes a sibling of the circle and is added after it, so it is drawn over the
    // circle on which the constraints centre it.
    logo->setParent(group);
    logo->setAlignment(Qt::AlignCenter);
    auto *textShadow = new QGraphicsDropShadowEffect(logo);
    textShadow->setColor(colorWithAlpha(Qt::black, 0.3));
    textShadow->setOffset(0, 1); // one point down
    textShadow->setBlurRadius(2);
    // The label takes ownership of the effect, and a widget holds one graphics effect at a time:
    // setting another here would delete the shadow.
    logo->setGraphicsEffect(textShadow);

    QLabel *subtitle = createLabel(QStringLiteral("网盘"), AFUITheme::fontForTextStyle(4), colorWithWhite(1.0, 0.9));
    subtitle->setParent(group);
    subtitle->setAlignment(Qt::AlignCenter);

    // The group's centre sits 40 points above the middle of the side. On a side 480 high that is y
    // = 200, so the group spans 120 to 280 and the circle takes 120 to 240. The subtitle hangs
    // from the circle's lower edge, so it moves with the circle's size.
    LayoutConstraint::activateConstraints({
        widthAnchor(group).constraintEqualToConstant(200),
        heightAnchor(group).constraintEqualToConstant(160),
        centerXAnchor(group).constraintEqualTo(centerXAnchor(side)),
        centerYAnchor(group).constraintEqualTo(centerYAnchor(side), -40),
        widthAnchor(circle).constraintEqualToConstant(120),
        heightAnchor(circle).constraintEqualToConstant(120),
        topAnchor(circle).constraintEqualTo(topAnchor(group)),
        centerXAnchor(circle).constraintEqualTo(centerXAnchor(group)),
        centerXAnchor(logo).constraintEqualTo(centerXAnchor(circle)),
        centerYAnchor(logo).constraintEqualTo(centerYAnchor(circle)),
        topAnchor(subtitle).constraintEqualTo(bottomAnchor(circle), AFUITheme::spacingForSize(16)),
        centerXAnchor(subtitle).constraintEqualTo(centerXAnchor(group)),
    });
}

void AFLoginWindowController::setupModernDecorations()
{
    QWidget *side = m_leftDecorationView;
    // Makes one round view and fixes its size only; the caller has to add the constraints that
    // position it. A border alpha of 0 means no border at all.
    auto circle = [side](double size, double fillAlpha, double borderAlpha) {
        auto *view = new LayerView(side);
        view->layer()->setBackgroundColor(colorWithWhite(1.0, fillAlpha));
        view->layer()->setCornerRadius(size / 2);
        if (borderAlpha > 0) {
            view->layer()->setBorderWidth(1);
            view->layer()->setBorderColor(colorWithWhite(1.0, borderAlpha));
        }
        LayoutConstraint::activateConstraints(
            {widthAnchor(view).constraintEqualToConstant(size), heightAnchor(view).constraintEqualToConstant(size)});
        return view;
    };
    QWidget *a = circle(100, 0.15, 0.2);
    QWidget *b = circle(70, 0.1, 0);
    QWidget *c = circle(50, 0.08, 0);
    QLabel *slogan = createLabel(QStringLiteral("安全存储，多重加固，严守隐私不外泄"), systemFont(14, QFont::Medium),
                                 colorWithWhite(1.0, 0.9));
    slogan->setParent(side);
    slogan->setAlignment(Qt::AlignCenter);
    slogan->setWordWrap(true);
    // Negative constants on bottom and right anchors move inwards from that edge. The slogan's
    // right edge is measured from the side's left edge instead: 300 - 20 = 280, which with the
    // left inset of 20 gives it 260 points to wrap in.
    LayoutConstraint::activateConstraints({
        topAnchor(a).constraintEqualTo(topAnchor(side), 30),
        leftAnchor(a).constraintEqualTo(leftAnchor(side), 30),
        bottomAnchor(b).constraintEqualTo(bottomAnchor(side), -50),
        rightAnchor(b).constraintEqualTo(rightAnchor(side), -30),
        topAnchor(c).constraintEqualTo(topAnchor(side), 80),
        rightAnchor(c).constraintEqualTo(rightAnchor(side), -60),
        // The form side covers the branding side from 300 points on: the slogan keeps to the
        // part that shows, wrapping there rather than running under the form.
        bottomAnchor(slogan).constraintEqualTo(bottomAnchor(side), -40),
        leftAnchor(slogan).constraintEqualTo(leftAnchor(side), 20),
        rightAnchor(slogan).constraintEqualTo(leftAnchor(side), kFormSideLeft - 20),
    });
    // Resolves the constraints of the whole branding side now, including those of the logo group
    // set up before, so that frames are valid when this returns.
    layoutSubtreeIfNeeded(side);
}

// ---- tabs ------------------------------------------------------------------------------------

void AFLoginWindowController::createSimpleTabSwitcher()
{
    // The tabs are children of the content view, so nothing can be built before it exists. The
    // form side, by contrast, is optional here: it is only read for the log.
    if (!m_contentView)
        return;
    if (m_rightContentView) {
        qCInfo(lcLoginWindow).noquote()
            << QStringLiteral("🔍 延迟创建Tab切换器，当前rightContentView frame: %1").arg(rectText(frame(m_rightContentView)));
        qCInfo(lcLoginWindow).noquote()
            << QStringLiteral("🔍 延迟创建Tab切换器，当前rightContentView bounds: %1").arg(rectText(bounds(m_rightContentView)));
    }
    const QString titles[] = {QStringLiteral("扫码登录"), QStringLiteral("短信登录")};
    for (int i = 0; i < 2; ++i) {
        auto *tab = new AFTextButton(titles[i], m_contentView);
        tab->setObjectName(i == 0 ? QStringLiteral("qrCodeTabButton") : QStringLiteral("smsTabButton"));
        tab->setFont(systemFont(14, QFont::Medium));
        // The tabs sit at x = 410 and x = 530, each 100 wide, which leaves a gap of 20.
        setFrame(tab, Rect(410 + 120 * i, 580, 100, 40));
        Layer *layer = Layer::of(tab);
        layer->setCornerRadius(8);
        layer->setBorderWidth(1);
        layer->setBackgroundColor(controlBackgroundColor());
        layer->setBorderColor(separatorColor());
        tab->setAttributedTitle(titles[i], secondaryLabelColor());
        if (i == 0) {
            connect(tab, &QAbstractButton::clicked, this, [this] { switchToQRCodeLogin(); });
            // Replaces whatever button the pointer held. An earlier button is not deleted by this
            // and stays with its parent widget, but mode updates no longer reach it. A second call
            // of this method would add another pair.
            m_qrCodeTabButton = tab;
        } else {
            connect(tab, &QAbstractButton::clicked, this, [this] { switchToSMSLogin(); });
            m_smsTabButton = tab;
        }
        addSubview(m_contentView, tab);
        // Puts the tab above the siblings that the content view already has, so that none of them
        // covers it or takes its clicks.
        tab->raise();
        qCInfo(lcLoginWindow).noquote()
            << QStringLiteral("✅ Tab按钮已添加到主窗口: %1 at %2").arg(titles[i], rectText(frame(tab)));
    }
    qCInfo(lcLoginWindow).noquote() << QStringLiteral("🔍 Tab切换器创建完成");
    // Gives both buttons their final colours. The mode passed is the constant 0, not
    // m_currentMode, so the QR tab is the one shown as selected.
    updateTabButtonState(qint64(0));
}

// Restyles both tabs from a mode number alone and does not change m_currentMode. Modes 0 and 2
// each select one tab; mode 1 matches neither, so both then get the unselected look.
void AFLoginWindowController::updateTabButtonState(qint64 mode)
{
    const struct {
        AFTextButton *button;
        QString title;
        bool selected;
    } tabs[] = {{m_qrCodeTabButton, QStringLiteral("扫码登录"), mode == 0},
                {m_smsTabButton, QStringLiteral("短信登录"), mode == 2}};
    for (const auto &tab : tabs) {
        // The pointers are null before the tabs are built and again once a button has been
        // destroyed, so either tab may be missing without affecting the other.
        if (!tab.button)
            continue;
        Layer *layer = Layer::of(tab.button);
        layer->setBackgroundColor(tab.selected ? AFUITheme::primaryColor() : controlBackgroundColor());
        layer->setBorderColor(tab.selected ? AFUITheme::primaryColor() : separatorColor());
        // The colour is part of the attributed title, so the text has to be set again whenever the
        // selection changes.
        tab.button->setAttributedTitle(tab.title, tab.selected ? QColor(Qt::white) : secondaryLabelColor());
    }
}

void AFLoginWindowController::updateModernTabButton(AFTextButton *button, bool selected, bool animated)
{
    if (!button)
        return;
    // One routine serves both paths: with a context the fill and the shadow opacity are animated,
    // with null they are set directly. Corner radius, font and title colour change at once in
    // either case.
    auto apply = [button, selected](AnimationContext *context) {
        Layer *layer = Layer::of(button);
        const QColor fill = selected ? AFUITheme::primaryColor() : QColor(Qt::transparent);
        const qreal shadow = selected ? 0.15 : 0.0;
        if (context) {
            context->animate(layer, "backgroundColor", fill);
            context->animate(layer, "shadowOpacity", shadow);
        } else {
            layer->setBackgroundColor(fill);
            layer->setShadowOpacity(shadow);
        }
        layer->setCornerRadius(4);
        // The shadow's colour, offset and radius are left alone on deselection, so a shadow that
        // is fading out keeps its look until its opacity reaches 0.
        if (selected) {
            layer->setShadowColor(AFUITheme::primaryColor());
            layer->setShadowOffset(QSizeF(0, 2));
            layer->setShadowRadius(4);
        }
        button->setFont(AFUITheme::fontForTextStyle(7));
        // Passes the button's own text back in, so only the colour changes and the caller needs no
        // title.
        button->setAttributedTitle(button->text(), selected ? QColor(Qt::white) : AFUITheme::textSecondary());
    };
    if (!animated) {
        apply(nullptr);
        return;
    }
    AnimationContext::runAnimationGroup([&](AnimationContext &context) {
        context.setDuration(AFUITheme::animationDurationForSpeed(250));
        apply(&context);
    });
}
// ---- theme -------------------------------------------------------------------------------------

void AFLoginWindowController::handleThemeChange(const platform::Notification &)
{
    qCInfo(lcLoginWindow).noquote() << QStringLiteral("🎨 [DEBUG] 登录窗口主题已变更，开始更新UI颜色");
    QPointer<AFLoginWindowController> weakSelf(this);
    // Widgets may be touched only on the GUI thread, so the work is handed to the main thread
    // whichever thread posted the notification. The weak pointer covers a controller destroyed
    // before the block runs.
    platform::runOnMain([weakSelf] {
        if (!weakSelf)
            return;
        if (weakSelf->m_window) {
            // Works on a copy of the current palette and replaces a single role, so the window's
            // other palette colours survive the change.
            QPalette palette = weakSelf->m_window->palette();
            palette.setColor(QPalette::Window, AFUITheme::backgroundPrimary());
            weakSelf->m_window->setPalette(palette);
        }
        if (weakSelf->m_mainContentView)
            Layer::of(weakSelf->m_mainContentView)->setBackgroundColor(AFUITheme::backgroundCard());
        // Just three surfaces are refreshed here: window, card and form side. The branding
        // gradient and the tab colours keep the values they were last given, so a new themed
        // surface needs its own step in this block.
        if (weakSelf->m_rightContentView)
            Layer::of(weakSelf->m_rightContentView)->setBackgroundColor(AFUITheme::backgroundTertiary());
        qCInfo(lcLoginWindow).noquote() << QStringLiteral("✅ [DEBUG] 登录窗口UI颜色更新完成");
    });
}
