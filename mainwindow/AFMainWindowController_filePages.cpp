// Pages that take the file main area's place: recent operations, recent transfers, share links,
// family share, and a titled placeholder.
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDriveFileActions.h"

#include "mainwindow/AFMainWindowViews_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "share/windows/AFFamilyShareViewController.h"
#include "share/windows/AFShareLinkViewController.h"
#include "viewers/AFRecentOperationViewController.h"

#include <QEvent>
#include <QLabel>

QColor mainwindow_detail::textBackgroundColor()
{
    return platform::ui::textBackgroundColor();
}

namespace {

using mainwindow_detail::textBackgroundColor;

// The window's answer to the recent-operations page: picking a file there does nothing.
class RecentOperationDelegate : public AFRecentOperationViewControllerDelegate {
public:
    void recentOperationViewController(AFRecentOperationViewController *, const QString &) override {}
};

// The colour goes into the WindowText role, which QLabel uses for its text. Text interaction is
// off, so the label cannot be selected with the mouse.
QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(points, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A placeholder laid over its parent's whole area, above what the parent holds: the title's
// centre 20 points above the middle, the message 8 points below the title.
class PlaceholderOverlay : public QWidget {
public:
    // Both labels must exist before the overlay gets its size, because resizeEvent() uses them
    // without a check. An empty message leaves its label hidden.
    PlaceholderOverlay(const QString &title, const QString &message, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("placeholderPage"));
        platform::ui::Layer::of(this)->setBackgroundColor(textBackgroundColor());
        m_title = makeLabel(title, 24, QFont::Medium, platform::ui::labelColor(), this);
        m_title->setObjectName(QStringLiteral("placeholderTitle"));
        m_message = makeLabel(message, 14, QFont::Normal, platform::ui::secondaryLabelColor(), this);
        m_message->setObjectName(QStringLiteral("placeholderMessage"));
        m_message->setVisible(!message.isEmpty());
        // No layout manages the overlay, so it watches its parent and follows its size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        raise();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The parent still has to handle its own events, so nothing is consumed here.
        return false;
    }

    // Places both labels by their size hints. At a height of 600 the title's centre is at 280; a
    // title 30 high covers 265 to 294, and the message starts at 303. QRect::bottom() is the last
    // row inside the rectangle, which is why 1 is added before the gap of 8.
    void resizeEvent(QResizeEvent *) override
    {
        const QSize title = m_title->sizeHint();
        const int centreY = height() / 2 - 20;
        m_title->setGeometry((width() - title.width()) / 2, centreY - title.height() / 2, title.width(), title.height());
        const QSize message = m_message->sizeHint();
        m_message->setGeometry((width() - message.width()) / 2, m_title->geometry().bottom() + 1 + 8, message.width(),
                               message.height());
    }

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace

// Clears the file main area and puts the page in it. The other content pages are hidden first,
// then each direct child, a placeholder overlay included, goes through detachPage(), which either
// keeps it hidden or releases it.
void AFMainWindowController::openFileAreaPage(QWidget *page)
{
    hideAllContentPages();
    if (QWidget *main = drivePage().views().fileMainArea) {
        // The loop works on its own list because detaching changes the area's children.
        const QList<QWidget *> subviews = main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *subview : subviews) {
            detachPage(subview);
            if (subview->parentWidget() == main) // released: out of the area now, deleted later
                subview->setParent(nullptr);
        }
    }
    placeInFileMainArea(page);
}

// A new controller is made on each call, while the delegate is made once and shared by the later
// ones.
void AFMainWindowController::showRecentFilesPage()
{
    auto controller = std::make_shared<AFRecentOperationViewController>();
    if (!m_hostedPages.recentOperationDelegate)
        m_hostedPages.recentOperationDelegate = std::make_shared<RecentOperationDelegate>();
    controller->setDelegate(m_hostedPages.recentOperationDelegate);
    // A folder link opens the folder in the drive and selects the file there.
    controller->setDirectoryNavigator(window(), [self = QPointer<AFMainWindowController>(this)](
                                                    const QString &folderID, const QString &fileID) {
        if (self)
            self->drivePage().navigateToDirectory(folderID, fileID);
    });
    openFileAreaPage(controller->view());
    // Stored only after the new view is in place: until then the previous controller stays alive
    // while its view is taken out of the area.
    m_hostedPages.currentChildViewController = controller;
}

// The page is a bare view with one label, so no controller has to be kept for it.
void AFMainWindowController::showRecentTransfersPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("recentTransfersPage"));
    platform::ui::Layer::of(page)->setBackgroundColor(textBackgroundColor());
    QLabel *label = mainwindow_detail::addCentredLabel(page, QStringLiteral("最近上传"), 24, QFont::Medium);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    openFileAreaPage(page);
}

// The controller is held as a plain QObject, the type the shared table stores, hence the cast to
// reach its view.
void AFMainWindowController::showShareLinkPage()
{
    std::shared_ptr<QObject> controller(AFShareLinkViewController::shareLinkViewController());
    openFileAreaPage(static_cast<AFShareLinkViewController *>(controller.get())->view());
    // Keeps the controller alive beyond this call. A later call replaces the entry under the same
    // key, after the old view has left the area.
    m_hostedPages.associatedObjects.insert(QStringLiteral("shareLinkViewController"), controller);
}

// Works like the share link page, but under its own key, so the two controllers do not replace
// each other.
void AFMainWindowController::showFamilyShareWindow()
{
    std::shared_ptr<QObject> controller(AFFamilyShareViewController::familyShareViewController());
    openFileAreaPage(static_cast<AFFamilyShareViewController *>(controller.get())->view());
    m_hostedPages.associatedObjects.insert(QStringLiteral("familyShareViewController"), controller);
}

// The overlay belongs to the file main area and is freed with it. What lies beneath is covered,
// not removed; without a file main area nothing happens.
void AFMainWindowController::showPlaceholderPage(const QString &title, const QString &message)
{
    if (QWidget *main = drivePage().views().fileMainArea)
        new PlaceholderOverlay(title, message, main);
}
