#pragma once

// The start-up benches' yardstick window: two lines of Chinese text, one regular and one bold,
// in the family the application's windows use.
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

inline void showTextWindow(QWidget &window)
{
    window.resize(1000, 640);
    auto *layout = new QVBoxLayout(&window);
    const QString family = QStringLiteral("Noto Sans CJK SC");
    QFont regular(family);
    regular.setPixelSize(14);
    QFont bold(family);
    bold.setPixelSize(24);
    bold.setBold(true);
    for (const auto &[text, font] : {std::pair{QStringLiteral("欢迎使用"), bold}, std::pair{QStringLiteral("扫码登录"), regular}}) {
        auto *label = new QLabel(text, &window);
        label->setFont(font);
        layout->addWidget(label);
    }
    window.show();
}
