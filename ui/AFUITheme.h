#pragma once

#include "platform/ui/colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
struct Notification;
}

// Posted on the main queue, without object or user information, after the system appearance
// changed (only once sharedTheme() has started the relay).
inline const QString AFThemeDidChangeNotification = QStringLiteral("AFThemeDidChangeNotification");

// The application's palette, metrics, text styles and shadows, and the relay that turns the
// system's appearance changes into AFThemeDidChangeNotification. One light palette: the hex colours
// are fixed; observers re-read what they need when the notification arrives.
class AFUITheme {
public:
    // The one instance; creating it starts the appearance relay.
    static AFUITheme &sharedTheme();

    static QColor primaryColor();
    static QColor primaryLightColor();
    static QColor primaryDarkColor();
    static QColor successColor();
    static QColor warningColor();
    static QColor dangerColor();
    static QColor infoColor();
    static QColor backgroundPrimary();
    static QColor backgroundSecondary();
    static QColor backgroundTertiary();
    static QColor backgroundCard();
    static QColor textPrimary();
    static QColor textSecondary();
    static QColor textTertiary();
    static QColor textDisabled();
    static QColor borderPrimary();
    static QColor borderSecondary();
    static QColor borderLight();
    static QColor separatorColor();
    static QColor accentColor();
    static QColor hoverColor();
    static QColor activeColor();
    static QColor selectedColor();
    static QColor tableHeaderColor();
    static QColor tableRowEvenColor();
    static QColor tableRowOddColor();
    static QColor sidebarBackground();
    static QColor sidebarItemHover();
    static QColor sidebarItemSelected();

    static qreal spacingForSize(qint64 size);
    static qreal borderRadiusForSize(qint64 size); // 1000 (fully rounded) gives 999
    // Level 0: none; 1 to 5: the shadow scale; any other level: a default shadow.
    static std::optional<platform::ui::Shadow> shadowForLevel(qint64 level);
    static QFont fontForTextStyle(qint64 style);
    static double animationDurationForSpeed(qint64 milliseconds); // seconds

    // "#RRGGBB" or "RRGGBB" (every "#" is dropped); any other length gives opaque black.
    static QColor colorWithHex(const QString &hex);
    static QColor colorWithHex(const QString &hex, qreal alpha);

    // The handler runs for every AFThemeDidChangeNotification until the observer is destroyed or
    // removed.
    static void addThemeChangeObserver(QObject *observer, std::function<void(const platform::Notification &)> handler);
    template <class T>
    static void addThemeChangeObserver(T *observer, void (T::*selector)(const platform::Notification &))
    {
        addThemeChangeObserver(static_cast<QObject *>(observer),
                               [observer, selector](const platform::Notification &n) { (observer->*selector)(n); });
    }
    static void removeThemeChangeObserver(QObject *observer);

    bool isObservingAppearance() const { return m_isObservingAppearance; }
    void setIsObservingAppearance(bool observing) { m_isObservingAppearance = observing; }
    void setupAppearanceObserver();
    // The system reported an appearance change: post the notification on the main queue.
    void systemAppearanceDidChange();

    ~AFUITheme();

private:
    AFUITheme();
    struct Relay;
    std::unique_ptr<Relay> m_relay;
    bool m_isObservingAppearance = false;
};
