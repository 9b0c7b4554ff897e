/*
 * Shows a small window for choosing how many files a page holds. The choice lives in the button
 * group alone until it is confirmed: confirmAction() turns the checked segment into a size, stores
 * it in the data centre, posts a notification and closes the window, while cancelAction() just
 * closes it. Keys and buttons lead to the same two actions. A segment's id is its index in
 * AFPageSizeChoices::kSizes, which ties the buttons to the sizes.
 */
#include "settings/windows/AFAdvancedSettingsWindowController.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "settings/AFTransferSettings.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcAdvancedSettings, "halvern.settings.advanced")

namespace {

// Return and Enter confirm, Escape cancels, wherever the focus is in the window.
class AdvancedSettingsWindow : public QWidget {
public:
    explicit AdvancedSettingsWindow(std::function<void(bool confirm)> keyAction)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_keyAction(std::move(keyAction))
    {
    }

protected:
    // Receives the keys that the focused child has not taken, as Qt passes an ignored key event on
    // to the parent widget.
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        // Enter on the number pad carries KeypadModifier, so that one is masked out and still
        // confirms. With another modifier, as in Ctrl+Return, the key is left to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            m_keyAction(true);
        else if (key == Qt::Key_Escape)
            m_keyAction(false);
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void(bool)> m_keyAction;
};

// Rounded segments side by side; the first and last carry the outer corners.
QString segmentStyle()
{
    // The separator colour is written with its alpha, which the plain name() would lose. Segments
    // have no left border except the first, so neighbours do not draw a double line. The corner
    // rules name segment0 and segment3 and so fit a row of four; another number of sizes needs
    // another last id here.
    const QString accent = platform::ui::controlAccentColor().name();
    const QString border = platform::ui::separatorColor().name(QColor::HexArgb);
    return QStringLiteral(
               "QPushButton { border: 1px solid %2; border-left: none; background: white; padding: 0; }"
               "QPushButton#segment0 { border-left: 1px solid %2; border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
               "QPushButton#segment3 { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
               "QPushButton:checked { background: %1; color: white; }")
        .arg(accent, border);
}

} // namespace

AFAdvancedSettingsWindowController::AFAdvancedSettingsWindowController(QObject *parent, platform::NotificationCenter *center)
    : QObject(parent), m_center(center ? *center : platform::NotificationCenter::defaultCenter())
{
    // The buttons do not exist yet at this point. The lambda reads the members when a key is
    // pressed, which is after setupUI() has filled them.
    auto *window = new AdvancedSettingsWindow([this](bool confirm) {
        if (confirm)
            confirmAction(m_confirmButton);
        else
            cancelAction(m_cancelButton);
    });
    window->setObjectName(QStringLiteral("AdvancedSettingsWindow"));
    window->setWindowTitle(QStringLiteral("高级功能"));
    window->setFixedSize(500, 150);
    m_window = window;
    setupUI();
}

AFAdvancedSettingsWindowController::~AFAdvancedSettingsWindowController()
{
    // The window has no parent widget to delete it, and its callback holds this controller, so it
    // must not outlive it. If it is already gone, the QPointer is null and the delete does
    // nothing.
    delete m_window.data();
}

void AFAdvancedSettingsWindowController::setupUI()
{
    using namespace platform::ui;
    QWidget *content = m_window;
    Layer::of(content)->setBackgroundColor(windowBackgroundColor());

    m_pageSizeLabel = new QLabel(QStringLiteral("每页文件数"), content);
    m_pageSizeLabel->setObjectName(QStringLiteral("pageSizeLabel"));
    m_pageSizeLabel->setFont(systemFont(14));
    m_pageSizeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = m_pageSizeLabel->palette();
    palette.setColor(QPalette::WindowText, secondaryLabelColor());
    m_pageSizeLabel->setPalette(palette);

    m_pageSizeControl = new QWidget(content);
    m_pageSizeControl->setObjectName(QStringLiteral("pageSizeControl"));
    m_pageSizeControl->setStyleSheet(segmentStyle());
    auto *row = new QHBoxLayout(m_pageSizeControl);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    for (int segment = 0; segment < int(AFPageSizeChoices::kSizes.size()); ++segment) {
        auto *button = new QPushButton(QString::number(AFPageSizeChoices::kSizes[segment]), m_pageSizeControl);
        button->setObjectName(QStringLiteral("segment%1").arg(segment));
        button->setCheckable(true);
        // Without focus the segments do not take key presses, and a click on one does not move the
        // focus.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setFont(systemFont(13));
        m_segments->addButton(button, segment);
        row->addWidget(button);
    }
    // idClicked comes from the user's clicks and not from setChecked(), so the initial selection
    // at the end of setupUI() does not pass through pageSizeChanged().
    connect(m_segments, &QButtonGroup::idClicked, this, [this] { pageSizeChanged(m_pageSizeControl); });

    m_confirmButton = new QPushButton(QStringLiteral("确定"), content);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirmAction(m_confirmButton); });
    m_cancelButton = new QPushButton(QStringLiteral("取消"), content);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(m_cancelButton); });

    // Negative distances lead inwards from the right and bottom edges. In the width of 500 the
    // confirm button spans 400 to 480, and the cancel button, 10 to its left, spans 310 to 390.
    LayoutConstraint::activateConstraints({
        topAnchor(m_pageSizeLabel).constraintEqualTo(topAnchor(content), 30),
        leadingAnchor(m_pageSizeLabel).constraintEqualTo(leadingAnchor(content), 20),
        centerYAnchor(m_pageSizeControl).constraintEqualTo(centerYAnchor(m_pageSizeLabel)),
        leadingAnchor(m_pageSizeControl).constraintEqualTo(trailingAnchor(m_pageSizeLabel), 20),
        widthAnchor(m_pageSizeControl).constraintEqualToConstant(300),
        heightAnchor(m_pageSizeControl).constraintEqualToConstant(32),
        bottomAnchor(m_confirmButton).constraintEqualTo(bottomAnchor(content), -20),
        trailingAnchor(m_confirmButton).constraintEqualTo(trailingAnchor(content), -20),
        widthAnchor(m_confirmButton).constraintEqualToConstant(80),
        bottomAnchor(m_cancelButton).constraintEqualTo(bottomAnchor(content), -20),
        trailingAnchor(m_cancelButton).constraintEqualTo(leadingAnchor(m_confirmButton), -10),
        widthAnchor(m_cancelButton).constraintEqualToConstant(80),
    });
    layoutSubtreeIfNeeded(content);

    setSelectedSegment(AFPageSizeChoices::segmentForPageSize(AFDataCenter::sharedDataCenter()->filesPerPage()));
}

int AFAdvancedSettingsWindowController::selectedSegment() const
{
    // Gives -1 when no segment is checked.
    return m_segments->checkedId();
}

void AFAdvancedSettingsWindowController::setSelectedSegment(int segment)
{
    // An id that no button has gives a null pointer here, and the selection is then cleared below.
    if (QAbstractButton *button = m_segments->button(segment)) {
        button->setChecked(true);
        return;
    }
    // No segment: an exclusive group keeps one checked, so let go of it for a moment.
    m_segments->setExclusive(false);
    for (QAbstractButton *button : m_segments->buttons())
        button->setChecked(false);
    m_segments->setExclusive(true);
}

void AFAdvancedSettingsWindowController::showWindow()
{
    platform::ui::centerWindow(m_window);
    m_window->show();
    m_window->raise();
}

void AFAdvancedSettingsWindowController::pageSizeChanged(QObject *)
{
    // A click is only logged; nothing is stored before confirmAction().
    qCInfo(lcAdvancedSettings).noquote() << QStringLiteral("选择的每页文件数索引: %1").arg(selectedSegment());
}

void AFAdvancedSettingsWindowController::confirmAction(QObject *)
{
    const qint64 size = AFPageSizeChoices::pageSizeForSegment(selectedSegment());
    // Stored before the notification is posted, so an observer that reads the data centre instead
    // of the value sent along gets the new size as well.
    AFDataCenter::sharedDataCenter()->setFilesPerPage(size);
    qCInfo(lcAdvancedSettings).noquote() << QStringLiteral("保存每页文件数设置: %1").arg(size);
    m_center.post(AFFilesPerPageDidChangeNotification, nullptr, {{QStringLiteral("filesPerPage"), size}});
    m_window->close();
}

void AFAdvancedSettingsWindowController::cancelAction(QObject *)
{
    m_window->close();
}
