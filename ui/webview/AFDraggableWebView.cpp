/*
 * Shows web pages in a view whose top strip moves the window and whose context menu is cut down to
 * a fixed list of actions. The view builds its page, configures it and then installs it. From then
 * on the page looks up the view's handlers whenever a navigation, new window, alert or confirm
 * comes up, and falls back to its own behaviour where none is set. Left presses are tested against
 * the strip's height before they become a window drag.
 */
#include "ui/webview/AFDraggableWebView.h"

#include "net/webview/AFWebViewHelper.h"
#include "platform/ui/alert.h"
#include "platform/ui/focus_proxy_input.h"
#include "platform/ui/modal.h"
#include "platform/ui/window_drag.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

Q_LOGGING_CATEGORY(lcWebConsole, "halvern.webview.console")

namespace {

using WebAction = QWebEnginePage::WebAction;

// The text has to be null-terminated, because localizePageActions() converts it without passing a
// length.
struct ActionText {
    WebAction action;
    const char16_t *text;
};

// The page actions the context menu may show, with their Chinese titles. Everything else the web
// engine would offer (saving, inspecting, new tabs) stays out of the menu.
constexpr ActionText kActionTexts[] = {
    {QWebEnginePage::Back, u"返回"},
    {QWebEnginePage::Forward, u"前进"},
    {QWebEnginePage::Stop, u"停止"},
    {QWebEnginePage::Reload, u"重新载入"},
    {QWebEnginePage::Cut, u"剪切"},
    {QWebEnginePage::Copy, u"拷贝"},
    {QWebEnginePage::Paste, u"粘贴"},
    {QWebEnginePage::Undo, u"撤销"},
    {QWebEnginePage::Redo, u"重做"},
    {QWebEnginePage::SelectAll, u"全选"},
    {QWebEnginePage::PasteAndMatchStyle, u"粘贴并匹配样式"},
    {QWebEnginePage::OpenLinkInThisWindow, u"打开链接"},
    {QWebEnginePage::CopyLinkToClipboard, u"拷贝链接"},
    {QWebEnginePage::CopyImageToClipboard, u"拷贝图像"},
    {QWebEnginePage::CopyImageUrlToClipboard, u"拷贝图像地址"},
    {QWebEnginePage::CopyMediaUrlToClipboard, u"拷贝媒体地址"},
    {QWebEnginePage::ToggleMediaControls, u"显示控制条"},
    {QWebEnginePage::ToggleMediaLoop, u"循环播放"},
    {QWebEnginePage::ToggleMediaPlayPause, u"播放"},
    {QWebEnginePage::ToggleMediaMute, u"静音"},
    {QWebEnginePage::Unselect, u"取消选择"},
    {QWebEnginePage::ExitFullScreen, u"退出全屏"},
};

// The page of a new window that loads in its opener instead: its first navigation request is
// handed to the opener's page and the page goes.
class InPlaceWindowPage : public QWebEnginePage {
public:
    // The opener is also the parent, so this page cannot outlive it. The blank address is skipped
    // because a new window may show it before its real one.
    InPlaceWindowPage(QWebEngineProfile *profile, QWebEnginePage *opener)
        : QWebEnginePage(profile, opener), m_opener(opener)
    {
        // The first address the new window reaches, however the engine starts it.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
            if (!url.isEmpty() && url != QUrl(QStringLiteral("about:blank")))
                hand(url);
        });
    }

protected:
    // Refuses every request: the main frame's address goes to the opener, and nothing is loaded in
    // this page.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        hand(url);
        return false;
    }

private:
    // Both the navigation request and the address change can arrive here, so the flag lets only
    // the first one load. Deletion is deferred because this runs inside the page's own callbacks.
    void hand(const QUrl &url)
    {
        if (m_handed)
            return;
        m_handed = true;
        if (m_opener)
            m_opener->load(url);
        deleteLater();
    }

    QPointer<QWebEnginePage> m_opener;
    bool m_handed = false;
};

// Script dialogs with Chinese buttons, shown over the view's window.
class DraggableWebPage : public QWebEnginePage {
public:
    DraggableWebPage(QWebEngineProfile *profile, AFDraggableWebView *view, bool answersDialogs)
        : QWebEnginePage(profile, view), m_view(view), m_answersDialogs(answersDialogs)
    {
    }

protected:
    // Frames inside the page are accepted without asking. A main-frame redirect has to pass two
    // policies when both are set: the redirect policy first, then the link policy.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame || !m_view)
            return true;
        if (type == NavigationTypeRedirect && m_view->pageHandlers().redirectPolicy) {
            const auto redirectPolicy = m_view->pageHandlers().redirectPolicy;
            if (!redirectPolicy(url))
                return false;
        }
        if (!m_view->pageHandlers().linkPolicy)
            return true;
        const auto &policy = m_view->pageHandlers().linkPolicy;
        switch (type) {
        case NavigationTypeLinkClicked:
            return policy(url, AFWebNavigationKind::Link);
        case NavigationTypeFormSubmitted:
            return policy(url, AFWebNavigationKind::Form);
        case NavigationTypeRedirect:
            return policy(url, AFWebNavigationKind::Redirect);
        case NavigationTypeOther:
            return policy(url, AFWebNavigationKind::Other);
        // Typed, back/forward and reload navigations end here, without a question to the link
        // policy.
        default:
            return true;
        }
    }

    // Returning nullptr refuses the window. Otherwise the helper page shares this page's profile
    // and passes its first address back here.
    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!m_view || !m_view->pageHandlers().newWindowsInPlace)
            return nullptr;
        return new InPlaceWindowPage(profile(), this);
    }

    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override
    {
        Q_UNUSED(securityOrigin)
        if (m_view && m_view->pageHandlers().alert) {
            // The handler is copied so that the running function stays alive even if the view's
            // handlers are replaced during the call.
            const auto handler = m_view->pageHandlers().alert;
            handler(message);
            return;
        }
        if (!m_answersDialogs)
            return;
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Informational);
        alert.setMessageText(message);
        alert.addButtonWithTitle(QStringLiteral("好"));
        alert.runModal();
    }

    // Asks the handler first, then the built-in alert if dialogs are answered; with neither, the
    // page gets false, as if the user had cancelled.
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override
    {
        Q_UNUSED(securityOrigin)
        if (m_view && m_view->pageHandlers().confirm) {
            const auto handler = m_view->pageHandlers().confirm;
            return handler(message);
        }
        if (!m_answersDialogs)
            return false;
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Informational);
        alert.setMessageText(message);
        alert.addButtonWithTitle(QStringLiteral("好"));
        alert.addButtonWithTitle(QStringLiteral("取消"));
        return alert.runModal() == platform::ui::AlertFirstButtonReturn;
    }

    // Unlike alert and confirm this has no handler to ask. The result is written only when the
    // user accepts, so a cancelled prompt leaves it untouched.
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        Q_UNUSED(securityOrigin)
        if (!m_answersDialogs)
            return false;
        QInputDialog dialog(m_view ? m_view->window() : nullptr);
        dialog.setWindowTitle(QString());
        dialog.setLabelText(message);
        dialog.setTextValue(defaultValue);
        dialog.setOkButtonText(QStringLiteral("好"));
        dialog.setCancelButtonText(QStringLiteral("取消"));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (result)
            *result = dialog.textValue();
        return true;
    }

private:
    // The page's console goes to the application's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        qCDebug(lcWebConsole).noquote() << message;
    }

    QPointer<AFDraggableWebView> m_view;
    bool m_answersDialogs = true;
};

} // namespace

AFDraggableWebView::AFDraggableWebView(const platform::ui::Rect &frame, const AFWebViewConfiguration &configuration,
                                       QWidget *parent)
    : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("draggableWebView"));
    QWebEngineProfile *profile = configuration.profile ? configuration.profile : AFWebViewHelper::standardProfile();
    // The page is a child of the view and holds it through a QPointer, hence the null checks in
    // its overrides.
    auto *page = new DraggableWebPage(profile, this, configuration.answersScriptDialogs);
    AFWebViewHelper::applyConfiguration(page, configuration);
    if (configuration.customUserAgent)
        AFWebViewHelper::configureWebViewUserAgent(page);
    setPage(page);
    // Has to follow setPage(): the actions belong to the installed page, so titles set earlier
    // would land on a different one.
    localizePageActions();
    platform::ui::setFrame(this, frame);
    new platform::ui::FocusProxyInput(this, [this](QWidget *receiver, QEvent *event) {
        // This check is what makes the cast to QMouseEvent below valid; other event types are
        // declined.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        return mouseDown(receiver, static_cast<QMouseEvent *>(event));
    });
}

AFDraggableWebView::~AFDraggableWebView() = default;

// Expects y to grow upwards from the bottom edge, so the strip at the top has the largest values.
// The comparison is strict: a strip of height 0 takes in no point inside the view.
bool AFDraggableWebView::isInDraggableArea(QPointF location) const
{
    return location.y() > height() - m_draggableAreaHeight;
}

bool AFDraggableWebView::mouseDownCanMoveWindow() const
{
    return isInDraggableArea(platform::ui::pointerLocationInView(this));
}

// Returns true only when a drag was started. Other buttons and presses below the strip give false.
bool AFDraggableWebView::mouseDown(QWidget *receiver, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF inView = receiver->mapTo(this, event->position().toPoint());
    // Qt's y grows downwards, so it is flipped for isInDraggableArea(). With a height of 600 and a
    // strip of 40, a press at y 10 becomes 590, which is over 560 and drags; one at y 40 becomes
    // exactly 560 and does not.
    if (!isInDraggableArea(QPointF(inView.x(), height() - inView.y())))
        return false;
    platform::ui::performWindowDrag(receiver, *event);
    return true;
}

void AFDraggableWebView::localizePageActions()
{
    for (const ActionText &entry : kActionTexts) {
        if (QAction *action = pageAction(entry.action))
            action->setText(QString::fromUtf16(entry.text));
    }
}

void AFDraggableWebView::contextMenuEvent(QContextMenuEvent *event)
{
    // The caller owns this menu. popup() returns while the menu is still open, so deletion is tied
    // to its closing.
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Puts play and mute back to their default titles; the media state below then overrides them,
    // and without a request the defaults stay.
    localizePageActions();
    if (const QWebEngineContextMenuRequest *request = lastContextMenuRequest()) {
        const auto flags = request->mediaFlags();
        if (QAction *play = pageAction(QWebEnginePage::ToggleMediaPlayPause))
            play->setText(flags.testFlag(QWebEngineContextMenuRequest::MediaPaused) ? QStringLiteral("播放")
                                                                                     : QStringLiteral("暂停"));
        if (QAction *mute = pageAction(QWebEnginePage::ToggleMediaMute))
            mute->setText(flags.testFlag(QWebEngineContextMenuRequest::MediaMuted) ? QStringLiteral("取消静音")
                                                                                    : QStringLiteral("静音"));
    }
    // Menu entries are matched by pointer against the page's own actions, so an entry that is not
    // one of them is dropped whatever its title.
    QList<QAction *> allowed;
    for (const ActionText &entry : kActionTexts)
        allowed.append(pageAction(entry.action));
    // Only the page actions above, separators between groups, none at either end or doubled.
    bool lastWasSeparator = true;
    // actions() returns a copy of the list, so removing entries from the menu does not disturb the
    // loop.
    for (QAction *action : menu->actions()) {
        // Dropped entries leave lastWasSeparator alone, so separators around them collapse: Back,
        // separator, a dropped entry, separator, Copy becomes Back, separator, Copy. Its initial
        // true value drops a leading separator.
        const bool keep = action->isSeparator() ? !lastWasSeparator : allowed.contains(action) && action->isVisible();
        if (!keep) {
            menu->removeAction(action);
            continue;
        }
        lastWasSeparator = action->isSeparator();
    }
    // The loop above cannot know that a separator is the last entry, so a trailing one is taken
    // off here.
    while (!menu->actions().isEmpty() && menu->actions().constLast()->isSeparator())
        menu->removeAction(menu->actions().constLast());
    if (menu->actions().isEmpty()) {
        // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}
