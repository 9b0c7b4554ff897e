#pragma once

// What the players' menu tests share: opening a menu button's list, and what its rows look like
// once drawn.
#include "tests/support/main_loop.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace tests {

// Shows the button's list and waits until it is on screen.
inline bool openMenuList(QComboBox *combo)
{
    combo->showPopup();
    return spinUntil([combo] { return combo->view()->isVisible(); });
}

// Every title of the open list gets the width its row asks for, so none is shortened.
inline void expectEveryTitleWhole(QComboBox *combo)
{
    QAbstractItemView *list = combo->view();
    for (int row = 0; row < combo->count(); ++row) {
        SCOPED_TRACE(combo->itemText(row).toStdString());
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_GE(list->visualRect(index).width(), list->sizeHintForIndex(index).width());
        EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width());
    }
}

// The difference between the lightest and the darkest pixel of a row of the open list as drawn
// (0 to 255): a title that reads on its background makes it large.
inline int rowContrast(QComboBox *combo, int row)
{
    QAbstractItemView *list = combo->view();
    QWidget *popup = list->window();
    const QImage drawn = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QPoint origin = list->viewport()->mapTo(popup, rect.topLeft());
    int lightest = 0;
    int darkest = 255;
    const qreal scale = drawn.devicePixelRatio();
    for (int y = origin.y(); y < origin.y() + rect.height(); ++y) {
        for (int x = origin.x(); x < origin.x() + rect.width(); ++x) {
            const QPoint at(qRound(x * scale), qRound(y * scale));
            if (!drawn.rect().contains(at))
                continue;
            const int grey = qGray(drawn.pixel(at));
            lightest = std::max(lightest, grey);
            darkest = std::min(darkest, grey);
        }
    }
    return lightest - darkest;
}

} // namespace tests
