// The share settings window from creation (initWithShareInfo:) to its first paint, offscreen,
// against a plain QWidget form with the same controls at the same places, in the same run:
// 20 windows of each, median and p95 in milliseconds.
//
// Aim: the window's median ≤ 2× the peer's and under 100 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_share_window
#include "bench/bench_stats.h"
#include "share/windows/AFShareDetailWindow.h"

#include "platform/test_seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Times a share settings window from creation to its first paint against a bare form with matching
// controls and texts. timeToFirstPaint serves both: it calls a make function that returns a shown
// window, pumps events until a PaintWatch sees a paint, then calls dispose. shareInfo feeds the
// real window, while plainForm repeats the same values as fixed texts, so the two must be changed
// together. main warms both up, times them in turn and prints medians, p95s and the ratio.
constexpr int kRuns = 20;

using bench::percentile;

// Notes the first paint of a window.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // False lets the event go on to the window, which then paints. That happens inside the
        // same processEvents call, so the measured time includes the painting.
        return false;
    }
};

// Milliseconds from `make` (which builds and shows a window) to the window's first paint.
double timeToFirstPaint(const std::function<QWidget *()> &make, const std::function<void()> &dispose)
{
    QElapsedTimer clock;
    clock.start();
    // make has to return before the filter can be installed, so the watch counts on a paint
    // arriving through the event loop below.
    QWidget *window = make();
    PaintWatch watch;
    window->installEventFilter(&watch);
    // The cap keeps a window that never paints from hanging the run; it is then recorded as about
    // 5000 ms.
    while (!watch.painted && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = clock.nsecsElapsed() / 1e6;
    // The filter comes off while the window still exists, as dispose destroys it.
    window->removeEventFilter(&watch);
    dispose();
    // Events left over from closing are handled here, so that they do not fall into the next
    // window's time.
    QCoreApplication::processEvents();
    return ms;
}

QVariantMap shareInfo()
{
    // The peer's labels show these values worked out: 734003200 bytes / 1048576 is 700.00 MB, and
    // the expiry second is midnight UTC, written there as 08:00 for UTC+8.
    return {{QStringLiteral("share_code"), QStringLiteral("swbench1")},
            {QStringLiteral("share_title"), QStringLiteral("项目资料")},
            {QStringLiteral("total_size"), QStringLiteral("734003200")},
            {QStringLiteral("receive_code"), QStringLiteral("ab12")},
            {QStringLiteral("sys_receive_code"), QStringLiteral("ab12")},
            {QStringLiteral("custom_receive_code"), QStringLiteral("mine")},
            {QStringLiteral("share_ex_time"), 1767225600},
            {QStringLiteral("receive_user_limit"), 12},
            {QStringLiteral("auto_fill_recvcode"), 1},
            {QStringLiteral("skip_login_state"), QStringLiteral("1")},
            {QStringLiteral("share_url"), QStringLiteral("https://vexo.example/s/swbench1?password=ab12")}};
}

// The same controls as a plain form, at the same places (top-left geometry of the 600 × 560 view).
QWidget *plainForm()
{
    auto *w = new QWidget;
    w->setWindowTitle(QStringLiteral("分享文件"));
    w->setFixedSize(600, 560);
    // Callers give y from the bottom edge, and this turns it into Qt's distance from the top: the
    // warning at y 515 with height 30 lands at 560 - 515 - 30 = 15. setParent also hands the child
    // to the form, so deleting the form frees it.
    auto at = [w](QWidget *child, int x, int y, int width, int height) {
        child->setParent(w);
        child->setGeometry(x, 560 - y - height, width, height);
    };
    auto *warning = new QLabel(QStringLiteral("警告！严禁利用Halvern提供的服务上传、发布、传送、共享、分享、存储或传播任何违反法律法规的内容。"));
    warning->setWordWrap(true);
    at(warning, 35, 515, 550, 30);
    at(new QLabel(QStringLiteral("项目资料")), 80, 475, 300, 20);
    at(new QLabel(QStringLiteral("文件大小：700.00 MB")), 80, 450, 300, 20);
    at(new QLabel(QStringLiteral("有效期：")), 20, 400, 80, 20);
    const QStringList labels = {QStringLiteral("1天"), QStringLiteral("3天"), QStringLiteral("5天"),
                                QStringLiteral("7天"), QStringLiteral("15天"), QStringLiteral("长期")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels.at(i));
        b->setCheckable(true);
        // Index 4 is the 15-day button. setCheckable has to come first, since a button that is not
        // checkable ignores setChecked.
        b->setChecked(i == 4);
        at(b, 100 + 65 * i, 397, 65, 25);
    }
    at(new QLabel(QStringLiteral("过期时间：2026年01月01日 08:00")), 20, 365, 500, 20);
    at(new QLabel(QStringLiteral("访问码：")), 20, 325, 80, 20);
    auto *sys = new QRadioButton;
    sys->setChecked(true);
    at(sys, 100, 325, 20, 20);
    at(new QLabel(QStringLiteral("ab12")), 125, 325, 80, 20);
    at(new QRadioButton, 190, 325, 20, 20);
    at(new QLabel(QStringLiteral("mine")), 215, 325, 80, 20);
    at(new QPushButton(QStringLiteral("⚙")), 300, 323, 24, 24);
    auto *fill = new QCheckBox(QStringLiteral("分享链接自动填充访问码"));
    fill->setChecked(true);
    at(fill, 20, 290, 250, 20);
    at(new QLabel(QStringLiteral("接收次数：")), 20, 255, 80, 20);
    at(new QLineEdit(QStringLiteral("12")), 100, 255, 150, 22);
    at(new QLabel(QStringLiteral("访问账号：")), 20, 220, 80, 20);
    at(new QLabel(QStringLiteral("不限制")), 100, 220, 100, 22);
    at(new QCheckBox(QStringLiteral("允许免登录下载")), 20, 185, 400, 20);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    at(line, 20, 135, 560, 1);
    at(new QLabel(QStringLiteral("分享")), 20, 105, 100, 20);
    auto *url = new QLineEdit(QStringLiteral("https://vexo.example/s/swbench1?password=ab12&#访问码：ab12"));
    url->setReadOnly(true);
    at(url, 20, 65, 400, 25);
    at(new QPushButton(QStringLiteral("复制")), 430, 65, 60, 25);
    // Shown last, because children added to a widget already visible stay hidden until shown
    // themselves.
    w->show();
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // These variables point into the temporary directory before QApplication exists, so paths
    // looked up through them stay out of the real home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    // The symbol drawings, as the application's bundle has them.
    platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
    const QVariantMap info = shareInfo();

    // One of each first, so that fonts and styles are loaded before anything is timed.
    for (int warm = 0; warm < 2; ++warm) {
        std::shared_ptr<AFShareDetailWindow> window;
        timeToFirstPaint([&] { window = std::make_shared<AFShareDetailWindow>(info); window->showWindow(); return window->window(); },
                         [&] { window->window()->close(); window.reset(); });
        QWidget *form = nullptr;
        timeToFirstPaint([&] { return form = plainForm(); }, [&] { delete form; });
    }

    QList<double> ours;
    QList<double> peer;
    for (int run = 0; run < kRuns; ++run) {
        std::shared_ptr<AFShareDetailWindow> window;
        ours << timeToFirstPaint(
            [&] {
                window = std::make_shared<AFShareDetailWindow>(info);
                window->showWindow();
                return window->window();
            },
            [&] {
                window->window()->close();
                window.reset();
            });
        QWidget *form = nullptr;
        peer << timeToFirstPaint([&] { return form = plainForm(); }, [&] { delete form; });
    }
    const double oursMedian = percentile(ours, 0.5);
    const double peerMedian = percentile(peer, 0.5);
    // With 20 values the p95 sits near the slowest window, so one slow run can move it while the
    // median hardly shifts.
    std::printf("share settings window: median %.2f ms, p95 %.2f ms\n", oursMedian, percentile(ours, 0.95));
    std::printf("plain QWidget form:    median %.2f ms, p95 %.2f ms\n", peerMedian, percentile(peer, 0.95));
    // Prints 0 when the peer's median is 0. For 30 ms against 20 ms it gives 1.50x; missing the
    // aim does not change the exit code.
    std::printf("ratio (median): %.2fx — aim ≤ 2x and under 100 ms\n", peerMedian > 0 ? oursMedian / peerMedian : 0.0);
    return 0;
}
