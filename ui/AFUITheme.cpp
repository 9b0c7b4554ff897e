/*
 * Supplies the palette, metrics, fonts and shadows as stateless lookups, and relays the desktop's
 * appearance changes to observers. The lookups need no instance; the relay runs only once
 * sharedTheme() has built the theme while an application object exists. From there a palette or
 * theme event passes through the relay's event filter to systemAppearanceDidChange(), which posts
 * the notification that registered handlers receive. Colours given as hex text go through one
 * parser, which answers malformed text with a colour instead of an error.
 */
#include "ui/AFUITheme.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QCoreApplication>
#include <QEvent>

#include <mutex>

// Watches the application for palette and theme changes (the desktop's light/dark switch).
struct AFUITheme::Relay : QObject {
    AFUITheme *theme = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object also sees events bound for other objects. Testing the
        // receiver keeps one desktop change from being reported again for each object that gets
        // its own copy.
        if (watched == QCoreApplication::instance()
            && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
            theme->systemAppearanceDidChange();
        // False lets the event travel on, so Qt still applies the new palette.
        return false;
    }
};

AFUITheme::AFUITheme()
{
    setupAppearanceObserver();
}

// Defined here because unique_ptr can only delete Relay where the struct is complete; the header
// merely declares it.
AFUITheme::~AFUITheme() = default;

AFUITheme &AFUITheme::sharedTheme()
{
    static AFUITheme *theme = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { theme = new AFUITheme; }); // lives for the process
    return *theme;
}

// Does nothing when already observing or when there is no application yet. In the second case the
// flag stays false, so a later call can still install the relay. The constructor calls this once
// only, so a theme created before the application needs another call afterwards.
void AFUITheme::setupAppearanceObserver()
{
    if (m_isObservingAppearance)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    m_relay = std::make_unique<Relay>();
    m_relay->theme = this;
    // Qt requires an event filter to live in the same thread as the object it watches, and the
    // theme may first be requested from another thread. The move therefore comes before the
    // installation.
    m_relay->moveToThread(app->thread());
    app->installEventFilter(m_relay.get());
    m_isObservingAppearance = true;
}

void AFUITheme::systemAppearanceDidChange()
{
    platform::DispatchQueue::main()->async(
        [] { platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification); });
}

QColor AFUITheme::primaryColor() { return colorWithHex(QStringLiteral("#2677FF")); }
QColor AFUITheme::primaryLightColor() { return colorWithHex(QStringLiteral("#4A8BFF")); }
QColor AFUITheme::primaryDarkColor() { return colorWithHex(QStringLiteral("#1A5CCC")); }
QColor AFUITheme::successColor() { return platform::ui::systemGreenColor(); }
QColor AFUITheme::warningColor() { return platform::ui::systemOrangeColor(); }
QColor AFUITheme::dangerColor() { return platform::ui::systemRedColor(); }
QColor AFUITheme::infoColor() { return platform::ui::systemBlueColor(); }
QColor AFUITheme::backgroundPrimary() { return colorWithHex(QStringLiteral("#FAFBFC")); }
QColor AFUITheme::backgroundSecondary() { return colorWithHex(QStringLiteral("#F5F6F7")); }
QColor AFUITheme::backgroundTertiary() { return colorWithHex(QStringLiteral("#FFFFFF")); }
QColor AFUITheme::backgroundCard() { return QColor(Qt::white); }
QColor AFUITheme::textPrimary() { return colorWithHex(QStringLiteral("#1F2329")); }
QColor AFUITheme::textSecondary() { return colorWithHex(QStringLiteral("#646A73")); }
QColor AFUITheme::textTertiary() { return colorWithHex(QStringLiteral("#8F959E")); }
QColor AFUITheme::textDisabled() { return colorWithHex(QStringLiteral("#C9CDD4")); }
QColor AFUITheme::borderPrimary() { return colorWithHex(QStringLiteral("#E1E6ED")); }
QColor AFUITheme::borderSecondary() { return colorWithHex(QStringLiteral("#F0F1F3")); }
QColor AFUITheme::borderLight() { return colorWithHex(QStringLiteral("#F5F6F7")); }
QColor AFUITheme::separatorColor() { return colorWithHex(QStringLiteral("#E1E6ED")); }
QColor AFUITheme::accentColor() { return colorWithHex(QStringLiteral("#FF7A45")); }
QColor AFUITheme::hoverColor() { return colorWithHex(QStringLiteral("#E6F4FF")); }
QColor AFUITheme::activeColor() { return colorWithHex(QStringLiteral("#1A5CCC")); }
QColor AFUITheme::selectedColor() { return colorWithHex(QStringLiteral("#E6F4FF")); }
QColor AFUITheme::tableHeaderColor() { return colorWithHex(QStringLiteral("#F8F9FA")); }
QColor AFUITheme::tableRowEvenColor() { return QColor(Qt::white); }
QColor AFUITheme::tableRowOddColor() { return colorWithHex(QStringLiteral("#FAFBFC")); }
QColor AFUITheme::sidebarBackground() { return colorWithHex(QStringLiteral("#F5F6F7")); }
QColor AFUITheme::sidebarItemHover() { return colorWithHex(QStringLiteral("#E8F4FD")); }
QColor AFUITheme::sidebarItemSelected() { return colorWithHex(QStringLiteral("#E6F4FF")); }

qreal AFUITheme::spacingForSize(qint64 size)
{
    return qreal(size);
}

qreal AFUITheme::borderRadiusForSize(qint64 size)
{
    return size == 1000 ? 999.0 : qreal(size);
}

std::optional<platform::ui::Shadow> AFUITheme::shadowForLevel(qint64 level)
{
    struct Level {
        qreal height, blur, alpha;
    };
    // Row n - 1 belongs to level n: level 3 reads {-4, 8, 0.12}, a black shadow at 12 % opacity,
    // offset by (0, -4) and blurred by 8.
    static constexpr Level kLevels[] = {{-1, 2, 0.05}, {-2, 4, 0.08}, {-4, 8, 0.12}, {-8, 16, 0.15}, {-12, 24, 0.18}};
    // Tested before the range check, which would otherwise turn "no shadow" into the default
    // shadow.
    if (level == 0)
        return std::nullopt;
    if (level < 1 || level > 5)
        return platform::ui::Shadow{};
    const Level &l = kLevels[level - 1];
    platform::ui::Shadow shadow;
    shadow.color = QColor::fromRgbF(0, 0, 0, float(l.alpha));
    shadow.offset = QSizeF(0, l.height);
    shadow.blurRadius = l.blur;
    return shadow;
}

QFont AFUITheme::fontForTextStyle(qint64 style)
{
    struct Style {
        qreal size;
        QFont::Weight weight;
    };
    static constexpr Style kStyles[] = {
        {32, QFont::Bold},   {24, QFont::DemiBold}, {20, QFont::DemiBold}, {18, QFont::Medium},
        {16, QFont::DemiBold}, {14, QFont::Medium}, {14, QFont::Normal},   {13, QFont::Normal},
        {12, QFont::Normal}, {11, QFont::Normal},   {10, QFont::Normal},
    };
    // The limits must match the eleven rows above, since the style is used directly as an index:
    // style 3 gives size 18, medium. Styles outside 0 to 10 fall back to size 14.
    if (style < 0 || style > 10)
        return platform::ui::systemFont(14);
    return platform::ui::systemFont(kStyles[style].size, kStyles[style].weight);
}

double AFUITheme::animationDurationForSpeed(qint64 milliseconds)
{
    return double(milliseconds) / 1000.0;
}

QColor AFUITheme::colorWithHex(const QString &hex)
{
    return colorWithHex(hex, 1.0);
}

QColor AFUITheme::colorWithHex(const QString &hex, qreal alpha)
{
    QString digits = hex;
    digits.remove(QLatin1Char('#'));
    // Counts what is left after the "#" characters are gone, so the short form "#FFF" has three
    // digits and gives black. The requested alpha is ignored here.
    if (digits.size() != 6)
        return QColor(Qt::black);
    // Read as a scanner reads a hexadecimal number: leading blanks skipped, an optional "0x",
    // then as many hexadecimal digits as follow; no digit at all reads as 0.
    auto hexValue = [](QChar c) {
        // Compares ASCII ranges by hand; -1 marks the character that ends the number.
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    qsizetype i = 0;
    while (i < digits.size() && digits[i].isSpace())
        ++i;
    // The prefix is skipped only if a hexadecimal digit follows it. "0x1A2B" passes the length
    // check and reads as 0x1A2B: red 0, green 26, blue 43.
    if (i + 2 < digits.size() && digits[i] == QLatin1Char('0')
        && (digits[i + 1] == QLatin1Char('x') || digits[i + 1] == QLatin1Char('X')) && hexValue(digits[i + 2]) >= 0)
        i += 2;
    quint32 value = 0;
    // Stops at the first other character, so "12G456" reads as 0x12, which is blue 18 alone. Six
    // characters at most keep the value within 24 bits.
    for (; i < digits.size() && hexValue(digits[i]) >= 0; ++i)
        value = (value << 4) | quint32(hexValue(digits[i]));
    // For "#FF7A45" the shifts pick out 255, 122 and 69. Alpha is clamped because QColor answers
    // an alpha outside 0 to 1 with an invalid colour.
    return QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
                            float((value & 0xFF) / 255.0), float(std::clamp<qreal>(alpha, 0, 1)));
}

void AFUITheme::addThemeChangeObserver(QObject *observer, std::function<void(const platform::Notification &)> handler)
{
    if (!observer || !handler)
        return;
    // The observer is registered as the owner, which is how removeThemeChangeObserver() finds the
    // handler again without a token.
    platform::NotificationCenter::defaultCenter().addObserver(observer, AFThemeDidChangeNotification, nullptr, nullptr,
                                                              std::move(handler));
}

void AFUITheme::removeThemeChangeObserver(QObject *observer)
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(observer, AFThemeDidChangeNotification);
}
