#pragma once

#include "app/windows/AFAppDelegate.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QStringList>

#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcAppDelegate)

// The menus every top-level window's menu bar shows; owned by the delegate.
struct AFAppDelegate::Menus {
    std::unique_ptr<QMenu> application;
    std::unique_ptr<QMenu> services;
    std::unique_ptr<QMenu> file;
    std::unique_ptr<QMenu> edit;
    std::unique_ptr<QMenu> view;
    std::unique_ptr<QMenu> window;
    std::unique_ptr<QMenu> help;
};

// The steps the delegate has taken, appended from any thread.
struct AFAppDelegate::StepLog {
    void record(const char *step)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps << QString::fromLatin1(step);
    }
    QStringList snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

    mutable std::mutex mutex;
    QStringList steps;
};
