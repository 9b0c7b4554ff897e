/*
 * Builds a titled grid of icon buttons from the fixed list in functions() and keeps at most one of
 * them marked. Construction makes the label, then the container with its buttons, then the outer
 * constraints, which need those widgets to exist. A list index is also the button's tag and
 * decides its grid cell, so a click can be traced back to its entry. Clicks mark the button and
 * tell the delegate, while selection from code only marks.
 */
#include "ui/AFCommonFunctionsView.h"

#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "ui/AFIconManager.h"
#include "ui/AFResourceLookup.h"

#include <QLabel>

using namespace platform::ui;

namespace {

constexpr qreal kButtonWidth = 72;
constexpr qreal kButtonHeight = 80;
// A step is the button plus a gap of 12: 72 + 12 = 84 across and 80 + 12 = 92 down.
constexpr qreal kColumnStep = 84;
constexpr qreal kRowStep = 92;
constexpr int kColumns = 4;

// Has to set every property that applyMarkedLook() changes, or a button would keep part of its
// mark after losing the selection.
void applyRestingLook(Button *button)
{
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(controlBackgroundColor());
    layer->setBorderWidth(0.5);
    layer->setBorderColor(separatorColor());
}

void applyMarkedLook(Button *button)
{
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(colorWithAlpha(controlAccentColor(), 0.15));
    layer->setBorderWidth(1.0);
    layer->setBorderColor(colorWithAlpha(controlAccentColor(), 0.5));
}

} // namespace

const QList<AFCommonFunctionsView::Function> &AFCommonFunctionsView::functions()
{
    // The order here is the order in the grid. The titles are also what the delegate receives and
    // what selectFunctionWithName() compares, so a new wording affects callers as well.
    static const QList<Function> list = {
        {QStringLiteral("云下载"), QStringLiteral("storage_clouddownload.svg")},
        {QStringLiteral("最近上传"), QStringLiteral("storage_recentuploads.svg")},
        {QStringLiteral("最近接收"), QStringLiteral("storage_recentreceived.svg")},
        {QStringLiteral("最近操作"), QStringLiteral("storage_recentoperations.svg")},
        {QStringLiteral("我听"), QStringLiteral("storage_myaudio.svg")},
        {QStringLiteral("我看"), QStringLiteral("storage_video.svg")},
        {QStringLiteral("星标文件"), QStringLiteral("storage_starredfiles.svg")},
        {QStringLiteral("文件标签"), QStringLiteral("storage_filetags.svg")},
        {QStringLiteral("已下本地"), QStringLiteral("storage_recentdownload.svg")},
        {QStringLiteral("链接分享"), QStringLiteral("storage_share.svg")},
        {QStringLiteral("家庭共享"), QStringLiteral("storage_family_share.svg")},
        {QStringLiteral("回收站"), QStringLiteral("storage_recyclebin.svg")},
    };
    return list;
}

AFCommonFunctionsView::AFCommonFunctionsView(QWidget *parent) : QWidget(parent)
{
    setupUI();
}

AFCommonFunctionsView::~AFCommonFunctionsView() = default;

AFCommonFunctionsView *AFCommonFunctionsView::functionsView(QWidget *parent)
{
    return new AFCommonFunctionsView(parent);
}

// The cast finds out whether the delegate is also a QObject, and the flag remembers the answer, so
// delegate() can tell a destroyed object from one that never was a QObject. A delegate of the
// second kind gives no sign of its end and must be unset by its owner before it goes away.
void AFCommonFunctionsView::setDelegate(AFCommonFunctionsViewDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

AFCommonFunctionsViewDelegate *AFCommonFunctionsView::delegate() const
{
    // It was a QObject and the tracked pointer is now null, so the raw pointer must not be used.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

// ---- building ----------------------------------------------------------------------------------

void AFCommonFunctionsView::setupUI()
{
    // The background is independent of the rest, but the label and the container must exist before
    // setupConstraints() names their anchors.
    Layer::of(this)->setBackgroundColor(Qt::transparent);
    setupTitleLabel();
    setupFunctionButtons();
    setupConstraints();
}

void AFCommonFunctionsView::setupTitleLabel()
{
    m_titleLabel = new QLabel(QStringLiteral("常用"), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(boldSystemFont(14));
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, labelColor());
    m_titleLabel->setPalette(palette);
    m_titleLabel->setAutoFillBackground(false);
    m_titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleLabel->setContextMenuPolicy(Qt::NoContextMenu);
}

void AFCommonFunctionsView::setupFunctionButtons()
{
    m_functionsContainer = new QWidget(this);
    m_functionsContainer->setObjectName(QStringLiteral("functionsContainer"));
    QList<Button *> buttons;
    const QList<Function> &list = functions();
    for (int i = 0; i < list.size(); ++i) {
        Button *button = createFunctionButtonWithInfo(list[i], i);
        // The button is created without a parent; from here the container owns it, and its
        // constraints can refer to the container.
        button->setParent(m_functionsContainer);
        buttons.append(button);
    }
    // Must be stored before layoutFunctionButtons(), which walks this member.
    m_functionButtons = buttons;
    layoutFunctionButtons();
}

Button *AFCommonFunctionsView::createFunctionButtonWithInfo(const Function &info, int index)
{
    auto *button = new Button;
    button->setObjectName(QStringLiteral("functionButton%1").arg(index));
    button->setFont(systemFont(11));
    Layer *layer = Layer::of(button);
    layer->setCornerRadius(8.0);
    applyRestingLook(button);
    button->setAction(this, "functionButtonClicked:", [this](Button *sender) { functionButtonClicked(sender); });
    // functionButtonClicked() uses the tag as the index into functions().
    button->setTag(index);

    QString iconName = info.icon;
    // Leaves the bare name for the loaders: "storage_share.svg" becomes "storage_share".
    if (iconName.endsWith(QLatin1String(".svg")))
        iconName.chop(4);
    AFIconManager &icons = AFIconManager::sharedManager();
    Image icon;
    // SVG comes first unless PNG is forced; the PNG lookup below serves both the forced case and
    // an SVG that did not load.
    if (!icons.isForceUsePNG())
        icon = icons.loadSVGIconForFileType(iconName);
    if (icon.isNull())
        icon = loadPNGIcon(iconName);

    TextAttributes attributes;
    attributes.foregroundColor = labelColor();
    attributes.font = systemFont(12);
    if (!icon.isNull()) {
        // With scaling off, the size set here is the one the icon is shown at.
        icon.setSize(QSizeF(32, 32));
        button->setImage(icon);
        button->setImageScaling(ImageScaling::None);
        button->setTitle(info.title);
        button->setAlignment(Qt::AlignCenter);
        button->setImagePosition(ImagePosition::ImageAbove);
        button->setImageHugsTitle(true);
        // The leading line break puts an empty line between the icon and the title; the version
        // without an icon leaves it out.
        button->setAttributedTitle(AttributedString(QStringLiteral("\n") + info.title, attributes));
    } else {
        button->setTitle(info.title);
        button->setAttributedTitle(AttributedString(info.title, attributes));
    }
    return button;
}

Image AFCommonFunctionsView::loadPNGIcon(const QString &name) const
{
    if (name.isEmpty())
        return {};
    QString resource = name;
    resource.remove(QStringLiteral(".svg"));
    // Folders are tried in order until one has the file. If that file does not load, the search
    // stops and goes on to the lookup by name, without trying the remaining folders.
    for (const QString &folder : {QStringLiteral("Resources/images/png/storage"), QStringLiteral("images/png/storage"),
                                  QStringLiteral("Resources/Resources/images/png/storage")}) {
        const QString path = AFResourceLookup::resourcePath(resource, QStringLiteral("png"), folder);
        if (path.isEmpty())
            continue;
        Image icon = Image::fromFile(path);
        if (!icon.isNull())
            return icon;
        break;
    }
    return Image::named(resource);
}

void AFCommonFunctionsView::layoutFunctionButtons()
{
    for (int i = 0; i < m_functionButtons.size(); ++i) {
        Button *button = m_functionButtons[i];
        // Index 6 lands in column 6 % 4 = 2 and row 6 / 4 = 1, at x 168 and y 92.
        LayoutConstraint::activateConstraints({
            leadingAnchor(button).constraintEqualTo(leadingAnchor(m_functionsContainer), kColumnStep * (i % kColumns)),
            topAnchor(button).constraintEqualTo(topAnchor(m_functionsContainer), kRowStep * (i / kColumns)),
            widthAnchor(button).constraintEqualToConstant(kButtonWidth),
            heightAnchor(button).constraintEqualToConstant(kButtonHeight),
        });
    }
}

void AFCommonFunctionsView::setupConstraints()
{
    // The container's constants come from the grid: 3 * 84 + 72 = 324 wide for four columns and 2
    // * 92 + 80 = 264 high for three rows. A change to the button size, the steps or the number of
    // entries must be carried over here by hand.
    LayoutConstraint::activateConstraints({
        leadingAnchor(m_titleLabel).constraintEqualTo(leadingAnchor(this), 12),
        topAnchor(m_titleLabel).constraintEqualTo(topAnchor(this), 12),
        leadingAnchor(m_functionsContainer).constraintEqualTo(leadingAnchor(this), 12),
        trailingAnchor(m_functionsContainer).constraintEqualTo(trailingAnchor(this), -12),
        topAnchor(m_functionsContainer).constraintEqualTo(bottomAnchor(m_titleLabel), 12),
        widthAnchor(m_functionsContainer).constraintEqualToConstant(324),
        heightAnchor(m_functionsContainer).constraintEqualToConstant(264),
    });
    // The container's width and margins fix the panel at 348 points; its height is at least 320.
    setMinimumSize(348, 320);
    setMaximumWidth(348);
}

QSize AFCommonFunctionsView::sizeHint() const
{
    // The margins and the container take 12 + 12 + 264 = 288 of the height, which leaves 32 for
    // the label and the space below.
    return {348, 320};
}

// ---- selection ---------------------------------------------------------------------------------

void AFCommonFunctionsView::functionButtonClicked(Button *button)
{
    // The mark is set before the delegate is told, so a delegate that calls clearSelection() in
    // its callback has the last word.
    updateSelectedButton(button);
    const int tag = button ? button->tag() : -1;
    // A null button has already cleared the selection above; it gets tag -1 and stops here without
    // a delegate call.
    if (tag < 0 || tag >= functions().size())
        return;
    if (AFCommonFunctionsViewDelegate *d = delegate())
        d->commonFunctionsView(this, functions()[tag].title);
}

void AFCommonFunctionsView::updateSelectedButton(Button *button)
{
    // Clicking the marked button again does not unmark it, though functionButtonClicked() still
    // tells the delegate.
    if (button == m_selectedButton)
        return;
    if (m_selectedButton)
        applyRestingLook(m_selectedButton);
    if (button)
        applyMarkedLook(button);
    m_selectedButton = button;
}

// Takes the first entry whose title matches exactly. An empty or unknown name leaves the current
// selection as it is.
void AFCommonFunctionsView::selectFunctionWithName(const QString &name)
{
    if (name.isEmpty())
        return;
    const QList<Function> &list = functions();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].title == name) {
            selectFunctionAtIndex(i);
            return;
        }
    }
}

void AFCommonFunctionsView::selectFunctionAtIndex(qsizetype index)
{
    // An index out of range also keeps the current selection.
    if (index < 0 || index >= m_functionButtons.size())
        return;
    updateSelectedButton(m_functionButtons[index]);
}

void AFCommonFunctionsView::clearSelection()
{
    // With nothing marked there is no look to restore, so repeated calls have no further effect.
    if (m_selectedButton)
        applyRestingLook(m_selectedButton);
    m_selectedButton = nullptr;
}
