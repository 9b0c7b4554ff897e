/*
 * Supplies the named colours and the system font, and gets the fonts ready at startup. The colours
 * are constants except for the text background, which follows the application palette.
 * systemFontFamily() settles the family once, and the font functions build on it.
 */
#include "platform/ui/colors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QThreadPool>

#include <cmath>

namespace platform::ui {

QColor colorWithWhite(qreal white, qreal alpha)
{
    // The values are passed on as they are, whereas colorWithAlpha() clamps its alpha to 0..1.
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor colorWithAlpha(const QColor &color, qreal alpha)
{
    QColor c = color;
    c.setAlphaF(float(std::clamp<qreal>(alpha, 0, 1)));
    return c;
}

// The alpha values are percentages of 255, rounded: 85 % is 216.75, hence 217, and 10 % is 25.5,
// hence 26.
QColor labelColor() { return QColor(0, 0, 0, 217); }              // black, 85 %
QColor secondaryLabelColor() { return QColor(0, 0, 0, 128); }     // black, 50 %
QColor tertiaryLabelColor() { return QColor(0, 0, 0, 66); }       // black, 26 %
QColor placeholderTextColor() { return QColor(0, 0, 0, 64); }     // black, 25 %
QColor controlBackgroundColor() { return QColor(255, 255, 255); }
QColor separatorColor() { return QColor(0, 0, 0, 26); }           // black, 10 %
QColor windowBackgroundColor() { return QColor(0xEC, 0xEC, 0xEC); }
QColor textBackgroundColor() { return isDarkAppearance() ? QColor(30, 30, 30) : QColor(Qt::white); }
QColor selectedControlColor() { return QColor(0xB3, 0xD7, 0xFF); }
QColor linkColor() { return QColor(0x00, 0x68, 0xDA); }
QColor systemBlueColor() { return QColor(0x00, 0x7A, 0xFF); }
QColor controlAccentColor() { return QColor(0x00, 0x7A, 0xFF); }
QColor systemRedColor() { return QColor(0xFF, 0x3B, 0x30); }
QColor systemGreenColor() { return QColor(0x28, 0xCD, 0x41); }
QColor systemOrangeColor() { return QColor(0xFF, 0x95, 0x00); }

bool isDarkAppearance()
{
    // Lightness runs from 0 to 255. The palette is read on each call, so a palette change shows at
    // the next one.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

namespace {
const QString &cjkFamily()
{
    static const QString family = QStringLiteral("Noto Sans CJK SC");
    return family;
}
} // namespace

QString systemFontFamily()
{
    // Worked out at the first call and kept, so fonts installed later go unnoticed.
    static const QString family = [] {
        if (QFontDatabase::families().contains(cjkFamily()))
            return cjkFamily();
        return QGuiApplication::font().family();
    }();
    return family;
}

QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont font(systemFontFamily());
    // Rounded to whole pixels, 12.5 giving 13. The minimum of 1 is there because Qt rejects a
    // pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setWeight(weight);
    return font;
}

QFont boldSystemFont(qreal points)
{
    return systemFont(points, QFont::Bold);
}

void prepareSystemFontsAtLaunch()
{
    // The application object waits for its pool's jobs before it ends.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    // Without the family the font system picks its default sans-serif, as before.
    QFont font = QApplication::font();
    // Only the family changes; size and weight of the application font stay.
    font.setFamilies({cjkFamily()});
    QApplication::setFont(font);
}

void warmSystemFonts()
{
    // Measuring mixed Chinese and Latin text makes Qt load the faces, which creating a QFont alone
    // does not.
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold})
        QFontMetrics(systemFont(13, weight)).horizontalAdvance(QStringLiteral("登录 Vexo"));
}

} // namespace platform::ui
