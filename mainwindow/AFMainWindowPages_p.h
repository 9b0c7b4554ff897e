#pragma once

#include "mainwindow/AFMainWindowController.h"

// The page registry of the main window: the page of type `Page`, made on first use with the
// window's context (and `args`) and kept, a child of the controller, until the window goes.
template <class Page, class... Args>
Page &AFMainWindowController::makePage(Args &...args)
{
    QPointer<QObject> &slot = m_pages[&Page::staticMetaObject];
    if (!slot)
        slot = new Page(static_cast<AFMainWindowContext &>(*this), args..., this);
    return *static_cast<Page *>(slot.data());
}

template <class Page>
Page &AFMainWindowController::page()
{
    return makePage<Page>();
}

// The drive page comes with the file actions attached to it.
template <>
inline AFDrivePage &AFMainWindowController::page<AFDrivePage>()
{
    return drivePage();
}

template <>
inline AFDriveFileActions &AFMainWindowController::page<AFDriveFileActions>()
{
    return fileActions();
}

// The page of type `Page` when it has been made; nullptr before its first use.
template <class Page>
Page *AFMainWindowController::existingPage() const
{
    return static_cast<Page *>(m_pages.value(&Page::staticMetaObject).data());
}
