#pragma once

#include <functional>

// The collapse of the main window's left sidebar, without widgets: where the right area's leading
// edge goes, whether it is drawn above the sidebar, and when the state reaches the preference.
// Collapsing never moves the sidebar; the right area grows over it.
class AFSidebarCollapseState {
public:
    static constexpr double kSidebarWidth = 80;
    static constexpr int kDurationMs = 300;

    struct Plan {
        double rightAreaLeading = kSidebarWidth;
        double zPosition = 0;      // 100 while collapsed: the right area covers the sidebar
        bool raiseRightArea = false;
    };

    explicit AFSidebarCollapseState(std::function<void(bool collapsed)> writePreference);

    // Starts applying a state; with animation the preference waits for finish().
    Plan begin(bool collapsed, bool animated);
    // The animation ended: the state pending since begin() reaches the preference.
    void finish();
    bool hasPendingWrite() const { return m_pending; }

private:
    std::function<void(bool)> m_writePreference;
    bool m_pending = false;
    bool m_pendingValue = false;
};
