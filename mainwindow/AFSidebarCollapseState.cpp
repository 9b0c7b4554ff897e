/*
 * Turns a collapse or expansion into a layout plan and times the saving of the new state. begin()
 * saves at once without animation; with it, the value waits until finish() is called.
 */
#include "mainwindow/AFSidebarCollapseState.h"

AFSidebarCollapseState::AFSidebarCollapseState(std::function<void(bool)> writePreference)
    : m_writePreference(std::move(writePreference))
{
}

AFSidebarCollapseState::Plan AFSidebarCollapseState::begin(bool collapsed, bool animated)
{
    Plan plan;
    plan.rightAreaLeading = collapsed ? 0 : kSidebarWidth;
    plan.zPosition = collapsed ? 100 : 0;
    plan.raiseRightArea = collapsed;
    if (animated) {
        // A second animated begin() overwrites the waiting value, so collapsing and then expanding
        // before finish() saves only `false`.
        m_pending = true;
        m_pendingValue = collapsed;
    } else {
        m_pending = false;
        if (m_writePreference)
            m_writePreference(collapsed);
    }
    return plan;
}

void AFSidebarCollapseState::finish()
{
    // Makes a repeated finish(), or one after an unanimated begin(), harmless.
    if (!m_pending)
        return;
    m_pending = false;
    if (m_writePreference)
        m_writePreference(m_pendingValue);
}
