#pragma once

#include <QPointer>

class QPushButton;
namespace platform::ui {
class TimerSource;
}

// The window's state for the context menu, the File menu and the family share (fileactions/).
struct AFFileMenusState {
    // Where the copy button's one-second pause is timed (the main run loop when null).
    platform::ui::TimerSource *timerSource = nullptr;
    // The list row under the pointer when the context menu was asked for (-1: none, or a menu
    // opened otherwise).
    qint64 menuClickedRow = -1;
    // The copy button of the invitation sheet on show, if any.
    QPointer<QPushButton> copyShareLinkButton;
};
