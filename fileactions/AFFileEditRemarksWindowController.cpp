/*
 * Builds an editor window for a file's remark, fills it from the server and writes the edited text
 * back. Construction lays out the controls first and then starts the read, since the read switches
 * those controls to busy at once. Replies hop to the main thread and reach the controller through
 * a weak pointer, so one that comes too late does nothing. A successful save updates the node,
 * posts a refresh notification and closes the window; a failed one leaves the text open for
 * another try.
 */
#include "fileactions/AFFileEditRemarksWindowController.h"

#include "fileactions/AFFileActionDialogs.h"
#include "model/AFConstants.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/progress_indicator.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

Q_LOGGING_CATEGORY(lcRemarksWindow, "halvern.fileactions.remarks")

namespace {

constexpr int kContentWidth = 500;
constexpr int kContentHeight = 300;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 10;
constexpr int kIndicatorGap = 10;
constexpr int kIndicatorSize = 32;
constexpr qreal kFontPoints = 13;
constexpr int kTextInset = 10;

} // namespace

AFFileEditRemarksWindowController::AFFileEditRemarksWindowController(AFFileNodePtr fileNode)
    : m_fileNode(std::move(fileNode))
{
    // The order matters: loadRemarks calls setBusy, which uses the indicator and both buttons that
    // buildWindow creates.
    buildWindow();
    loadRemarks();
}

// Defined here, where QWidget is a complete type, because the unique_ptr to the window needs that
// to delete it. The controls are children of the window and go with it.
AFFileEditRemarksWindowController::~AFFileEditRemarksWindowController() = default;

void AFFileEditRemarksWindowController::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    QWidget *window = m_window.get();
    window->setObjectName(QStringLiteral("remarksWindow"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowMaximizeButtonHint);
    window->setWindowTitle(QStringLiteral("编辑备注 - %1").arg(m_fileNode ? m_fileNode->fileName() : QString()));
    window->resize(kContentWidth, kContentHeight);
    // The minimum keeps room for the fixed-size buttons: at 400 x 250 the layout still leaves a
    // text area of 360 x 160.
    window->setMinimumSize(400, 250);

    // The text view scrolls itself: vertical scroller always shown, bezel border, white page.
    auto *text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("remarksTextView"));
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    text->setUndoRedoEnabled(true);
    text->setFont(platform::ui::systemFont(kFontPoints));
    text->document()->setDocumentMargin(kTextInset);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    text->setPalette(palette);
    // The style sheet repeats the palette's black on white, so the page keeps these colours where
    // a style or an inherited sheet would override the palette.
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #ffffff; color: #000000; }"));
    m_remarksTextView = text;

    auto *indicator = new platform::ui::ProgressIndicator(window);
    indicator->setObjectName(QStringLiteral("remarksLoadingIndicator"));
    // The indicator hides itself when stopped, so setBusy only has to start and stop it.
    indicator->setDisplayedWhenStopped(false);
    indicator->setFixedSize(kIndicatorSize, kIndicatorSize);
    m_loadingIndicator = indicator;

    const QSize buttonSize(kButtonWidth, kButtonHeight);
    m_cancelButton = AFFileActionDialogs::makeButton(QStringLiteral("取消"), QStringLiteral("remarksCancelButton"), buttonSize, window);
    m_saveButton = AFFileActionDialogs::makeButton(QStringLiteral("保存"), QStringLiteral("remarksSaveButton"), buttonSize, window);
    // Return saves, as the default button of the window.
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
    // Escape cancels, as 取消 does (not while a save it cannot stop runs).
    AFFileActionDialogs::onEscapeKey(window, m_cancelButton, [this] { cancelAction(); });

    // Installed once all controls exist, because a resize event leads straight to layoutContent,
    // which moves every one of them.
    window->installEventFilter(this);
    layoutContent();
    platform::ui::centerWindow(window);
}

bool AFFileEditRemarksWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed, not consumed, so the window still handles its own resize.
    if (watched == m_window.get() && event->type() == QEvent::Resize)
        layoutContent();
    return QObject::eventFilter(watched, event);
}

void AFFileEditRemarksWindowController::layoutContent()
{
    const int width = m_window->width();
    const int height = m_window->height();
    // Positions are worked out from the bottom right corner. At 500 x 300 the buttons' top is 300
    // - 20 - 30 = 250, Save starts at 500 - 20 - 80 = 400 and Cancel at 400 - 10 - 80 = 310. The
    // text area gets 460 x 210 and the indicator sits at 234, 208.
    const int buttonTop = height - kMargin - kButtonHeight;
    const int saveLeft = width - kMargin - kButtonWidth;
    m_saveButton->move(saveLeft, buttonTop);
    m_cancelButton->move(saveLeft - kButtonGap - kButtonWidth, buttonTop);
    m_remarksTextView->setGeometry(kMargin, kMargin, width - 2 * kMargin, buttonTop - kMargin - kMargin);
    m_loadingIndicator->move((width - kIndicatorSize) / 2, buttonTop - kIndicatorGap - kIndicatorSize);
    // The indicator overlaps the lower edge of the text view (208 against 230 in a window 300
    // high), so it has to be on top to be seen whole.
    m_loadingIndicator->raise();
}

void AFFileEditRemarksWindowController::showWindow()
{
    platform::ui::centerWindow(m_window.get());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Save follows the busy state, but Cancel is set apart from it: a load can be abandoned, while a
// save in progress turns Cancel off. Escape obeys the same switch, since its handler checks the
// Cancel button.
void AFFileEditRemarksWindowController::setBusy(bool busy, bool cancelEnabled)
{
    if (busy)
        m_loadingIndicator->startAnimation();
    else
        m_loadingIndicator->stopAnimation();
    m_saveButton->setEnabled(!busy);
    m_cancelButton->setEnabled(cancelEnabled);
}

void AFFileEditRemarksWindowController::loadRemarks()
{
    qCInfo(lcRemarksWindow).noquote() << QStringLiteral("[备注窗口] 开始从服务器加载备注...");
    setBusy(true, true);
    // The request is not tied to the controller's lifetime, so the callback holds a weak pointer
    // and tests it on the main thread, just before use.
    QPointer<AFFileEditRemarksWindowController> weakSelf(this);
    const QString fileID = m_fileNode ? m_fileNode->fileID() : QString();
    AFNetworkManager::sharedManager()->getFileRemarks(
        fileID, [weakSelf](const std::optional<QString> &remarks, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, remarks, error] {
                if (!weakSelf)
                    return;
                weakSelf->setBusy(false, true);
                const AFFileNodePtr node = weakSelf->m_fileNode;
                if (error) {
                    qCWarning(lcRemarksWindow).noquote()
                        << QStringLiteral("[备注窗口] 获取备注失败: %1，使用本地缓存").arg(error->localizedDescription);
                    weakSelf->showText(node ? node->remarks() : QString());
                    return;
                }
                // A reply with neither an error nor a remark counts as an empty remark, and it
                // also overwrites the node's local copy.
                const QString text = remarks.value_or(QString());
                if (node)
                    node->setRemarks(text);
                weakSelf->showText(text);
            });
        });
}

void AFFileEditRemarksWindowController::showText(const QString &text)
{
    m_remarksTextView->setPlainText(text);
    QTextCharFormat format;
    format.setForeground(Qt::black);
    format.setBackground(Qt::white);
    format.setFont(platform::ui::systemFont(kFontPoints));
    // The whole document is reformatted after the text is set, and the same format becomes the
    // current one, so that text typed later, even into an empty document, looks the same.
    QTextCursor all(m_remarksTextView->document());
    all.select(QTextCursor::Document);
    all.setCharFormat(format);
    m_remarksTextView->setCurrentCharFormat(format);
}

void AFFileEditRemarksWindowController::saveAction()
{
    // The text is taken once, before the request. The same string is sent and later stored in the
    // node, so typing during the save changes neither.
    const QString text = m_remarksTextView->toPlainText();
    setBusy(true, false);
    QPointer<AFFileEditRemarksWindowController> weakSelf(this);
    const QString fileID = m_fileNode ? m_fileNode->fileID() : QString();
    AFNetworkManager::sharedManager()->setFileRemarks(
        fileID, text, [weakSelf, text](bool, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, text, error] {
                if (!weakSelf)
                    return;
                // The controls come back before the outcome is examined, so after the failure
                // alert is answered the user can edit and save again.
                weakSelf->setBusy(false, true);
                if (error) {
                    qCWarning(lcRemarksWindow).noquote() << QStringLiteral("[备注窗口] 保存失败: %1").arg(error->localizedDescription);
                    AFFileActionDialogs::runAlert(QStringLiteral("保存备注失败"), error->localizedDescription);
                    return;
                }
                qCInfo(lcRemarksWindow).noquote() << QStringLiteral("[备注窗口] 保存成功");
                const AFFileNodePtr node = weakSelf->m_fileNode;
                if (node)
                    node->setRemarks(text);
                // The node gets its new remark before the post, so an observer that reads it sees
                // the saved text.
                platform::NotificationCenter::defaultCenter().post(AFNeedRefreshFileListNotification, nullptr,
                                                                   {{QStringLiteral("fileNode"), QVariant::fromValue(node)}});
                // Tested a second time because the controller may have been destroyed while the
                // notification was being handled.
                if (weakSelf)
                    weakSelf->m_window->close();
            });
        });
}

void AFFileEditRemarksWindowController::cancelAction()
{
    qCInfo(lcRemarksWindow).noquote() << QStringLiteral("[备注窗口] 取消编辑");
    m_window->close();
}
