#pragma once

#include "platform/standard_paths.h"
#include "platform/ui/timer.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "platform/test_seams.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

// Helpers shared by the UI kit's widget tests.
namespace uitest {

// A clock that moves only when the test advances it: timers fire in due order during advance().
class ManualTimerSource : public platform::ui::TimerSource {
public:
    std::shared_ptr<platform::ui::ScheduledTimer> scheduleOnce(double seconds, std::function<void()> fire) override;
    void advance(double seconds);
    // Timers still waiting.
    int pendingCount() const;

private:
    struct Timer;
    double m_now = 0;
    QList<std::shared_ptr<Timer>> m_timers;
};

// Pointer events delivered straight to a widget; positions in its Qt (top-left) coordinates.
void sendEnter(QWidget *widget, QPointF local);
void sendLeave(QWidget *widget);
void sendMove(QWidget *widget, QPointF local, Qt::MouseButtons buttons = Qt::NoButton);
void sendPress(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton);
void sendRelease(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton);

// Shows the window and makes it the active one (tracking areas of key windows need that).
bool showActive(QWidget *window);

// Colours equal within `tolerance` per channel (antialiasing, rounding of alpha).
bool near(const QColor &a, const QColor &b, int tolerance = 3);
// What the widget shows, at scale 1.
QImage snapshot(QWidget *widget);

// A screenshot for a person to look at, when HALVERN_SCREENSHOT_DIR names a folder.
void saveScreenshot(QWidget *widget, const QString &name);


// Presses and releases through the window, as the pointer does: the window finds the widget under
// the pointer, and the widget that took the press gets the release wherever it happens.
struct Pointer {
    QWidget *window;
    void press(QWidget *widget, QPoint local) { QTest::mousePress(handle(), Qt::LeftButton, {}, at(widget, local)); }
    void release(QWidget *widget, QPoint local) { QTest::mouseRelease(handle(), Qt::LeftButton, {}, at(widget, local)); }
    void click(QWidget *widget, QPoint local)
    {
        press(widget, local);
        release(widget, local);
    }
    void click(QWidget *widget) { click(widget, widget->rect().center()); }
    QWindow *handle() const { return window->windowHandle(); }
    QPoint at(QWidget *widget, QPoint local) const { return widget->mapTo(window, local); }
};

// Points the main bundle at a folder for the scope (an empty folder in the temporary home by default).
class BundleScope {
public:
    explicit BundleScope(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        platform::test_seams::setMainBundlePath(path);
    }
    ~BundleScope() { platform::test_seams::setMainBundlePath(QString()); }
    QString path() const { return m_path; }

private:
    QString m_path;
};

inline QString freshFolder(const QString &name)
{
    const QString path = tests::TempHome::path() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The source tree's drawings of the symbol images, copied into a test bundle.
inline void copySymbols(const QString &bundle)
{
    const QString from = QStringLiteral(HALVERN_SOURCE_DIR "/Resources/symbols");
    const QString to = bundle + QStringLiteral("/Resources/symbols");
    QDir().mkpath(to);
    for (const QString &file : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + file, to + QLatin1Char('/') + file);
}

enum class Content { Svg, Png, Broken };

inline void writeResource(const QString &path, Content content, QColor color = Qt::red)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (content == Content::Png) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(color);
        image.save(path, "PNG");
        return;
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content == Content::Svg ? QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                                   "<rect width='8' height='8' fill='")
                                             + color.name().toLatin1() + "'/></svg>"
                                       : QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><rect"));
}

// What a widget shows, drawn as the window draws it (children included).
inline QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Colours compared within a point of each channel (of 255) and of alpha.
inline bool sameColor(const QColor &a, const QColor &b, int tolerance = 2) { return near(a, b, tolerance); }

inline std::string text(const QColor &c)
{
    return c.isValid() ? QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString()
                       : std::string("invalid");
}

} // namespace uitest
