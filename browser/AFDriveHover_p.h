#pragma once

#include "platform/ui/tracking.h"

#include <QVariantMap>

class AFDrivePage;
class QWidget;

// A tracking area over `rect` of `view` whose entries and exits go to the window's hover
// dispatcher (mouseEntered / mouseExited) with `userInfo`.
platform::ui::TrackingArea *addWindowTrackingArea(AFDrivePage *window, QWidget *view, const platform::ui::Rect &rect,
                                                  platform::ui::TrackingArea::Options options, const QVariantMap &userInfo);
