// The simple image viewer's toolbar, its icons, and the download and delete actions.
#include "viewers/AFSimpleImageViewerController.h"

#include "files/AFFileOperationManager.h"
#include "net/AFLogRedaction.h"
#include "platform/standard_paths.h"
#include "transfer/AFTransferManager.h"
#include "ui/AFIconManager.h"
#include "ui/AFResourceLookup.h"
#include "ui/AFToastView.h"
#include "ui/AFUIUtility.h"
#include "viewers/core/AFSimpleImageViewerRules.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

// This only declares the category, so exactly one Q_LOGGING_CATEGORY definition of lcSimpleViewer
// must be linked in from another source file.
Q_DECLARE_LOGGING_CATEGORY(lcSimpleViewer)

namespace Rules = AFSimpleImageViewerRules;

namespace {

// Black at 60 %, corners of 8.
class ToolbarContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // An alpha of 153 out of 255 gives the 60 % opacity. Only the rounded shape is filled, so
        // the corners outside it stay transparent.
        painter.fillPath(path, QColor(0, 0, 0, 153));
    }
};

// Drops the empty strings and keeps the order, which is the order the icon files are tried in. It
// does not look at the disk itself: a path counts as existing when the lookup gave anything but an
// empty string.
QStringList existing(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        if (!path.isEmpty())
            out << path;
    return out;
}

// The name is put into the paths unchecked here. iconCandidatePaths tests it with isPlainName
// first, and a new caller has to do the same.
QStringList svgPaths(const QString &name)
{
    using namespace AFResourceLookup;
    const QString svg = QStringLiteral("svg");
    return existing({resourcePath(name, svg, QStringLiteral("Resources/Resources/images/image_viewer")),
                     resourcePath(name, svg, QStringLiteral("Resources/images/image_viewer")),
                     bundleFile(QStringLiteral("Contents/Resources/Resources/images/image_viewer/%1.svg").arg(name)),
                     bundleFile(QStringLiteral("Contents/Resources/images/image_viewer/%1.svg").arg(name))});
}

QStringList pngPaths(const QString &name)
{
    using namespace AFResourceLookup;
    const QString png = QStringLiteral("png");
    // The first two folders are in the reverse order of the SVG list: here the single "Resources"
    // folder is tried before the doubled one.
    return existing({resourcePath(name, png, QStringLiteral("Resources/images/png/image_viewer")),
                     resourcePath(name, png, QStringLiteral("Resources/Resources/images/png/image_viewer")),
                     bundleFile(QStringLiteral("Contents/Resources/Resources/images/png/image_viewer/%1.png").arg(name)),
                     bundleFile(QStringLiteral("Contents/Resources/images/png/image_viewer/%1.png").arg(name))});
}

} // namespace

QString AFSimpleImageViewerController::getTitleForImageName(const QString &imageName)
{
    return Rules::titleForImageName(imageName);
}

QStringList AFSimpleImageViewerController::iconCandidatePaths(const QString &imageName)
{
    // The name becomes part of a file path in both helpers, so one that is not plain gets no
    // candidates at all. The button then falls back to its text.
    if (!AFResourceLookup::isPlainName(imageName))
        return {};
    // Both branches join both lists, so forcing PNG changes only the order: an SVG is still used
    // when no PNG loads.
    if (AFIconManager::sharedManager().isForceUsePNG())
        return pngPaths(imageName) + svgPaths(imageName);
    return svgPaths(imageName) + pngPaths(imageName);
}

QIcon AFSimpleImageViewerController::iconForImageName(const QString &imageName)
{
    for (const QString &path : iconCandidatePaths(imageName)) {
        QImageReader reader(path);
        // 48 is twice the 24 the button draws, so the icon keeps its detail on a display with a
        // scale of 2. The size is exact and ignores the aspect ratio, so icon files should be
        // square.
        reader.setScaledSize(QSize(48, 48));
        const QImage image = reader.read();
        // A file that is there but cannot be decoded gives a null image, for instance an SVG
        // without Qt's SVG plugin. The loop then goes on to the next candidate instead of giving
        // up.
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    return {};
}

// Builds the toolbar from one table, left to right, as a child of the content widget, which
// therefore owns it. On the way it records the previous and next buttons for later use.
void AFSimpleImageViewerController::buildToolbar(QWidget *content)
{
    m_toolbarContainer = new ToolbarContainer(content);
    m_toolbarContainer->setObjectName(QStringLiteral("toolbarContainer"));
    auto *stack = new QHBoxLayout(m_toolbarContainer);
    stack->setObjectName(QStringLiteral("toolbarStackView"));
    // With the spacing below, the row asks for a width of 431: ten buttons of 24, one separator of
    // 1, ten gaps of 15 and two margins of 20.
    stack->setContentsMargins(20, 0, 20, 0);
    stack->setSpacing(15);
    // The row order here is the order on screen. A null icon marks the separator, and any other
    // row needs both an icon name and an action.
    const struct {
        const char *icon;
        const char *objectName;
        void (AFSimpleImageViewerController::*action)();
    } items[] = {
        {"shangyizhang", "previousButton", &AFSimpleImageViewerController::previousImage},
        {"xiayizhang", "nextButton", &AFSimpleImageViewerController::nextImage},
        {nullptr, "separator", nullptr},
        {"youxuanzhuan", "rotateRightButton", &AFSimpleImageViewerController::rotateRight},
        {"zuoxuanzhuan", "rotateLeftButton", &AFSimpleImageViewerController::rotateLeft},
        {"yuanshi", "actualSizeButton", &AFSimpleImageViewerController::actualSize},
        {"shihechuangkou", "fitButton", &AFSimpleImageViewerController::fitToWindow},
        {"fangda", "zoomInButton", &AFSimpleImageViewerController::zoomIn},
        {"suoxiao", "zoomOutButton", &AFSimpleImageViewerController::zoomOut},
        {"xiazai", "downloadButton", &AFSimpleImageViewerController::downloadImage},
        {"shanchu", "deleteButton", &AFSimpleImageViewerController::deleteImage},
    };
    for (const auto &item : items) {
        // The separator has no action, so it must leave the loop before the connect below, which
        // needs a real method pointer.
        if (!item.icon) {
            auto *separator = new QWidget(m_toolbarContainer);
            separator->setObjectName(QLatin1String(item.objectName));
            separator->setFixedSize(1, 20);
            // An alpha of 77 out of 255 is about 30 % white. A plain QWidget draws a style sheet
            // background by itself; a subclass with Q_OBJECT would need its own paintEvent for
            // that.
            separator->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 77);"));
            stack->addWidget(separator, 0, Qt::AlignVCenter);
            continue;
        }
        auto *button = new QToolButton(m_toolbarContainer);
        button->setObjectName(QLatin1String(item.objectName));
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        // Clicking a button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        const QIcon icon = iconForImageName(QLatin1String(item.icon));
        if (!icon.isNull()) {
            button->setIcon(icon);
            button->setIconSize(QSize(24, 24));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        } else {
            // No icon file could be loaded, so the button shows a short text and stays usable.
            button->setText(getTitleForImageName(QLatin1String(item.icon)));
            QFont font = button->font();
            font.setPointSize(12);
            button->setFont(font);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        button->setStyleSheet(QStringLiteral("QToolButton { color: white; background: transparent; border: none; }"
                                             "QToolButton:disabled { color: rgba(255, 255, 255, 90); }"
                                             "QToolButton:hover { background: rgba(255, 255, 255, 40); border-radius: 4px; }"));
        // With the controller as receiver, Qt drops the connection when the controller is
        // destroyed, even if the button still exists then.
        connect(button, &QToolButton::clicked, this, item.action);
        stack->addWidget(button, 0, Qt::AlignVCenter);
        // The action pointer identifies the button, so these two are still found when rows are
        // moved or object names change.
        if (item.action == &AFSimpleImageViewerController::previousImage)
            m_previousButton = button;
        else if (item.action == &AFSimpleImageViewerController::nextImage)
            m_nextButton = button;
    }
    // This comes after the loop because the two button pointers are set only there.
    updateNavigationButtons();
}

// ---- download ------------------------------------------------------------------------------

void AFSimpleImageViewerController::downloadImage()
{
    if (!m_fileNode)
        return;
    // Keeps the entry that was on screen at the click. The user may page on before the address
    // arrives, and the name, size and hash below must still belong to that entry.
    const AFFileNodePtr record = m_fileNode;
    // The reply can come after the controller is gone. The QPointer is null by then, and the
    // handler returns without touching anything.
    QPointer<AFSimpleImageViewerController> self(this);
    AFFileOperationManager::sharedManager()->getFileDownloadURL(
        record, [self, record](const QString &, const QString &downloadURL, const QList<platform::HTTPCookie> &cookies,
                               const QVariant &replyName, const platform::OptionalError &error) {
            // The zero timer with qApp as its context runs the body from the main thread's event
            // loop, whichever thread the reply came on. The check of self belongs inside it:
            // there, the controller cannot be destroyed between the check and its use.
            QTimer::singleShot(0, qApp, [self, record, downloadURL, cookies, replyName, error] {
                if (!self)
                    return;
                QWidget *content = self->window();
                if (error) {
                    qCWarning(lcSimpleViewer).noquote()
                        << QStringLiteral("[图片查看器] 获取下载链接失败: %1").arg(error->localizedDescription);
                    AFToastView::showError(QStringLiteral("获取下载链接失败"), content);
                    return;
                }
                if (downloadURL.isEmpty()) {
                    AFToastView::showError(QStringLiteral("下载链接无效"), content);
                    return;
                }
                QString name = replyName.toString();
                // The name in the reply wins; the entry's own name is used only when the reply has
                // none.
                if (name.isEmpty())
                    name = record->fileName();
                // The name came from the service: one plain file name inside Downloads, or nothing.
                const std::optional<QString> path = Rules::downloadPathFor(platform::downloadsDirectory(), name);
                if (!path) {
                    qCWarning(lcSimpleViewer).noquote() << QStringLiteral("[图片查看器] 文件名不能用作本地文件: %1").arg(name);
                    AFToastView::showError(QStringLiteral("文件名无效"), content);
                    return;
                }
                // The cookies come from the same reply as the address and travel with it, while
                // the size and the SHA-1 come from the entry kept at the click.
                AFTransferManager::DownloadDetails details;
                details.totalSize = record->fileSize();
                details.downloadCookies = cookies;
                details.expectedSHA1 = record->sha1();
                AFTransferManager::sharedManager()->addDownloadTask(name, downloadURL, *path, 0, details);
                // The address passes through AFLogRedaction::url before it is logged; further log
                // lines here should treat it the same way.
                qCInfo(lcSimpleViewer).noquote()
                    << QStringLiteral("[图片查看器] 已添加下载: %1 ← %2").arg(*path, AFLogRedaction::url(downloadURL));
                AFToastView::showSuccess(QStringLiteral("已添加到下载列表"), content);
            });
        });
}

// ---- delete --------------------------------------------------------------------------------

void AFSimpleImageViewerController::deleteImage()
{
    if (!m_fileNode)
        return;
    // The question and the deletion both use this copy, so the file named in the dialog is the one
    // deleted, even if m_fileNode changes while the dialog is open.
    const AFFileNodePtr record = m_fileNode;
    const QString text =
        QStringLiteral("确定要删除文件 \"%1\" 吗？\n删除后文件将移至回收站。").arg(record->fileName());
    QPointer<AFSimpleImageViewerController> self(this);
    AFUIUtility::showConfirmAlert(
        text,
        [self, record](bool confirmed) {
            // The answer may come after the controller was destroyed; nothing is deleted then.
            if (!self)
                return;
            if (!confirmed) {
                qCInfo(lcSimpleViewer).noquote() << QStringLiteral("用户取消删除文件：%1").arg(record->fileName());
                return;
            }
            self->performDeleteOperation(record);
        },
        m_window);
}

// Runs after the user has confirmed. The list, index and picture stay as they are until the
// service reports success, so a failed deletion leaves the viewer on its entry.
void AFSimpleImageViewerController::performDeleteOperation(const AFFileNodePtr &record)
{
    QPointer<AFSimpleImageViewerController> self(this);
    AFFileOperationManager::sharedManager()->deleteFile(
        record, [self, record](bool success, const platform::OptionalError &error) {
            QTimer::singleShot(0, qApp, [self, record, success, error] {
                if (!self)
                    return;
                QWidget *content = self->window();
                if (!success) {
                    // The error may be absent or have no text. The fallback keeps the message from
                    // ending at the colon: it then reads "删除失败: 删除失败".
                    const QString reason = error && !error->localizedDescription.isEmpty() ? error->localizedDescription
                                                                                           : QStringLiteral("删除失败");
                    AFToastView::showError(QStringLiteral("删除失败: %1").arg(reason), content);
                    return;
                }
                AFToastView::showSuccess(QStringLiteral("文件已删除"), content);
                // The list and index are read now and not when the request was sent, because the
                // user may have paged in between. The record tells the rules which entry is gone.
                const Rules::AfterDelete after = Rules::afterDelete(self->m_imageList, self->m_currentImageIndex, record);
                // This has to be tested before after.list.at() below, which needs a valid index.
                // The window pointer may already be null if the window went away during the
                // request.
                if (after.close) {
                    if (self->m_window)
                        self->m_window->close();
                    return;
                }
                // List, index and file node change together and before the load, so that the
                // picture, the buttons and the title all describe the same entry.
                self->m_imageList = after.list;
                self->m_currentImageIndex = after.index;
                self->m_fileNode = after.list.at(after.index);
                self->loadImageAtCurrentIndex();
                self->updateNavigationButtons();
                self->updateWindowTitle();
            });
        });
}
