// The preferences and advanced settings windows, offscreen, each against a bare QDialog with the
// same controls laid out by a plain layout, in the same run:
//   settings: showWindow() of a kept window (reload of the four preferences, layout, centring)
//             to its next paint, 30 runs;
//   advanced: from creating the controller (reading the page size, building, laying out) to the
//             first paint of its window, 30 runs;
// median and p95 in milliseconds.
//
// Aim: each ≤ 2× its peer and under 30 ms.
// Run: QT_QPA_PLATFORM=offscreen ./bench_settings_windows
#include "bench/bench_home.h"
#include "bench/bench_stats.h"
#include "settings/windows/AFAdvancedSettingsWindowController.h"
#include "settings/windows/AFSettingsWindowController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 30;

using bench::percentile;

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Milliseconds from the start of `change` to the next paint of the window it returns.
double timeToPaint(const std::function<QWidget *()> &change)
{
    PaintWatch watch;
    QElapsedTimer clock;
    clock.start();
    QWidget *window = change();
    window->installEventFilter(&watch);
    window->update();
    while (!watch.painted && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = clock.nsecsElapsed() / 1e6;
    window->removeEventFilter(&watch);
    return ms;
}

QDialog *bareSettingsDialog()
{
    auto *dialog = new QDialog;
    dialog->setFixedSize(500, 320);
    auto *form = new QFormLayout(dialog);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLineEdit(QStringLiteral("/home/user/Downloads"), dialog));
    row->addWidget(new QPushButton(QStringLiteral("选择文件夹"), dialog));
    form->addRow(new QLabel(QStringLiteral("下载设置"), dialog));
    form->addRow(QStringLiteral("下载位置:"), row);
    form->addRow(new QCheckBox(QStringLiteral("每次下载时询问保存位置"), dialog));
    form->addRow(new QLabel(QStringLiteral("传输设置"), dialog));
    for (const char *title : {"同时上传数:", "同时下载数:"}) {
        auto *popUp = new QComboBox(dialog);
        for (int i = 1; i <= 5; ++i)
            popUp->addItem(QString::number(i), i);
        form->addRow(QString::fromUtf8(title), popUp);
    }
    form->addRow(new QLabel(QStringLiteral("提示：增加同时传输数可能会影响传输速度"), dialog));
    return dialog;
}

QDialog *bareAdvancedDialog()
{
    auto *dialog = new QDialog;
    dialog->setFixedSize(500, 150);
    auto *column = new QVBoxLayout(dialog);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("每页文件数"), dialog));
    auto *group = new QButtonGroup(dialog);
    for (const char *size : {"30", "50", "100", "1000"}) {
        auto *segment = new QPushButton(QString::fromLatin1(size), dialog);
        segment->setCheckable(true);
        group->addButton(segment);
        top->addWidget(segment);
    }
    group->buttons().at(1)->setChecked(true);
    column->addLayout(top);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(new QPushButton(QStringLiteral("取消"), dialog));
    bottom->addWidget(new QPushButton(QStringLiteral("确定"), dialog));
    column->addLayout(bottom);
    return dialog;
}

void report(const char *what, const QList<double> &mine, const QList<double> &peer)
{
    std::printf("%-9s window median %7.2f ms  p95 %7.2f ms | QDialog median %7.2f ms  p95 %7.2f ms | ratio %.2f\n", what,
                percentile(mine, 0.5), percentile(mine, 0.95), percentile(peer, 0.5), percentile(peer, 0.95),
                percentile(mine, 0.5) / std::max(1e-6, percentile(peer, 0.5)));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::useTemporaryHome(home);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));

    // Warm the fonts and the style once, for both sides alike.
    {
        AFSettingsWindowController warm;
        timeToPaint([&] { warm.showWindow(nullptr); return warm.window(); });
        std::unique_ptr<QDialog> dialog(bareSettingsDialog());
        timeToPaint([&] { dialog->show(); return dialog.get(); });
    }

    QList<double> settings, settingsPeer;
    AFSettingsWindowController controller;
    std::unique_ptr<QDialog> peer(bareSettingsDialog());
    for (int run = 0; run < kRuns; ++run) {
        controller.window()->hide();
        peer->hide();
        QCoreApplication::processEvents();
        settings << timeToPaint([&] { controller.showWindow(nullptr); return controller.window(); });
        settingsPeer << timeToPaint([&] {
            // The peer's own "reload": the same four values into its controls, then shown.
            peer->findChild<QLineEdit *>()->setText(QStringLiteral("/home/user/Downloads"));
            peer->findChild<QCheckBox *>()->setChecked(true);
            for (QComboBox *popUp : peer->findChildren<QComboBox *>())
                popUp->setCurrentIndex(2);
            peer->show();
            return peer.get();
        });
    }

    QList<double> advanced, advancedPeer;
    for (int run = 0; run < kRuns; ++run) {
        std::unique_ptr<AFAdvancedSettingsWindowController> window;
        advanced << timeToPaint([&] {
            window = std::make_unique<AFAdvancedSettingsWindowController>();
            window->showWindow();
            return window->window();
        });
        std::unique_ptr<QDialog> dialog;
        advancedPeer << timeToPaint([&] {
            dialog.reset(bareAdvancedDialog());
            dialog->show();
            return dialog.get();
        });
    }
    report("settings", settings, settingsPeer);
    report("advanced", advanced, advancedPeer);
    return 0;
}
