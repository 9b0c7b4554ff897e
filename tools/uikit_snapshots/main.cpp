// Renders the in-view toasts of every style, a screen toast at the top, centre and bottom of the
// screen, and the progress HUD with and without a message, into PNG files in the given folder.
//
//   halvern-uikit-snapshots <folder>                  (QT_QPA_PLATFORM=offscreen, or under Xvfb)
//
// With a real display (Xvfb) the screen toasts are taken from the whole screen, so their place on
// it shows; offscreen, the toast windows alone are rendered.
#include "ui/AFProgressHUD.h"
#include "ui/AFToastManager.h"
#include "ui/AFToastView.h"
#include "ui/AFToastWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

namespace {

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A light window with some content behind the overlays.
QWidget *makeBackdrop(int width, int height, const QString &title)
{
    auto *window = new QWidget;
    window->setWindowTitle(title);
    window->resize(width, height);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF8));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window);
    for (int i = 0; i < 6; ++i)
        layout->addWidget(new QLabel(QStringLiteral("文件 %1.jpg        2.4 MB        2024-05-0%1").arg(i + 1)));
    window->show();
    return window;
}

bool save(const QPixmap &pixmap, const QString &path)
{
    const bool ok = pixmap.save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("uikit-snapshots");
    QDir().mkpath(folder);
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");

    // In-view toasts, one window per style.
    struct Style {
        const char *file;
        int style;
        QString message;
    };
    const Style styles[] = {
        {"toast-info.png", 0, QStringLiteral("正在准备下载...")},
        {"toast-success.png", 1, QStringLiteral("上传完成")},
        {"toast-warning.png", 2, QStringLiteral("网络不稳定，请稍后重试")},
        {"toast-error.png", 3, QStringLiteral("删除失败：文件不存在")},
        {"toast-other.png", 9, QStringLiteral("未知样式")},
        {"toast-long.png", 3, QString(QStringLiteral("这是一条非常长的错误提示，")).repeated(8)},
    };
    for (const Style &style : styles) {
        QWidget *window = makeBackdrop(640, 240, QString::fromLatin1(style.file));
        AFToastView::showMessage(style.message, style.style, 10, window);
        spin(450); // past the fade-in
        save(window->grab(), QDir(folder).filePath(QString::fromLatin1(style.file)));
        delete window;
    }

    // Screen toasts at the top, centre and bottom.
    const QSize screenSize = QGuiApplication::primaryScreen()->size();
    QWidget *desk = makeBackdrop(screenSize.width(), screenSize.height(), QStringLiteral("desk"));
    const char *positions[] = {"screen-toast-top.png", "screen-toast-center.png", "screen-toast-bottom.png"};
    for (int position = 0; position < 3; ++position) {
        AFToastManager::sharedManager()->showToast(QStringLiteral("链接已复制到剪贴板"), 10, position);
        spin(450);
        const QList<AFToastWindow *> windows = AFToastManager::sharedManager()->toastWindows();
        if (windows.isEmpty())
            continue;
        AFToastWindow *toast = windows.last();
        QPixmap shot;
        if (offscreen || !toast->isWindow()) {
            shot = toast->grab();
        } else {
            shot = QGuiApplication::primaryScreen()->grabWindow(0);
        }
        std::printf("screen toast %d at %d,%d %dx%d on %dx%d (available %d,%d %dx%d)\n", position, toast->x(), toast->y(),
                    toast->width(), toast->height(), QGuiApplication::primaryScreen()->geometry().width(),
                    QGuiApplication::primaryScreen()->geometry().height(),
                    QGuiApplication::primaryScreen()->availableGeometry().x(),
                    QGuiApplication::primaryScreen()->availableGeometry().y(),
                    QGuiApplication::primaryScreen()->availableGeometry().width(),
                    QGuiApplication::primaryScreen()->availableGeometry().height());
        save(shot, QDir(folder).filePath(QString::fromLatin1(positions[position])));
        toast->hide();
    }
    delete desk;

    // The HUD with a message and alone.
    QWidget *page = makeBackdrop(480, 320, QStringLiteral("hud"));
    AFProgressHUD::showWithMessage(QStringLiteral("正在加载反馈数量..."), page);
    spin(200);
    save(page->grab(), QDir(folder).filePath(QStringLiteral("hud-message.png")));
    AFProgressHUD::showWithMessage(QString(), page);
    spin(300);
    save(page->grab(), QDir(folder).filePath(QStringLiteral("hud-spinner.png")));
    AFProgressHUD::dismiss();
    delete page;
    return 0;
}
