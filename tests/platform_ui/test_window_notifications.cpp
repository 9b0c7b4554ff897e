// The window and session notifications of the platform UI layer.
#include "platform/application_notifications.h"
#include "platform/notification_center.h"
#include "platform/ui/window_notifications.h"

#include <QApplication>
#include <QSessionManager>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Recorder {
    explicit Recorder(const QString &name)
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        guard = platform::ObserverGuard(center, center.addObserver(name, nullptr, nullptr, [this](const platform::Notification &n) {
                                            senders.append(n.object);
                                        }));
    }
    QList<const void *> senders;
    platform::ObserverGuard guard;
};

TEST(WindowNotifications, MinimisingAWindowPostsOnceWithTheWindowAsSender)
{
    platform::ui::installWindowNotifications();
    platform::ui::installWindowNotifications(); // a second install adds no second poster
    Recorder minimised(platform::kWindowDidMiniaturizeNotification);

    QWidget window;
    QWidget child(&window);
    window.show();
    EXPECT_TRUE(minimised.senders.isEmpty()) << "showing is not minimising";

    window.setWindowState(Qt::WindowMinimized);
    ASSERT_EQ(minimised.senders.size(), 1);
    EXPECT_EQ(minimised.senders.first(), &window);

    window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized); // still minimised: no new post
    EXPECT_EQ(minimised.senders.size(), 1);
    window.setWindowState(Qt::WindowNoState);
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(minimised.senders.size(), 1) << "restoring and maximising are not minimising";
}

TEST(WindowNotifications, EndingTheSessionPostsPowerOff)
{
    platform::ui::installWindowNotifications();
    Recorder powerOff(platform::kWorkspaceWillPowerOffNotification);
    // The session manager's request, as the desktop sends it before logging out. Only the platform
    // makes session managers; the poster does not look at it, so a stand-in storage serves.
    alignas(QSessionManager) unsigned char storage[sizeof(QSessionManager)] = {};
    emit qApp->commitDataRequest(*reinterpret_cast<QSessionManager *>(storage));
    EXPECT_EQ(powerOff.senders.size(), 1);
}

} // namespace
