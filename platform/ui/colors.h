#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

// AppKit's named colours and system fonts, as the windows use them. The system colours are those
// of the light appearance; isDarkAppearance() tells which appearance the application palette has.

namespace platform::ui {

QColor colorWithWhite(qreal white, qreal alpha = 1.0);          // a grey of that level
QColor colorWithAlpha(const QColor &color, qreal alpha);        // the colour with that opacity

QColor labelColor();
QColor secondaryLabelColor();
QColor tertiaryLabelColor();
QColor placeholderTextColor();
QColor controlBackgroundColor();
QColor separatorColor();
QColor windowBackgroundColor();
QColor textBackgroundColor();  // behind text views and tables (white, or dark in the dark appearance)
QColor selectedControlColor(); // behind a selected control
QColor linkColor();
QColor systemBlueColor();
QColor controlAccentColor();                                    // the default (blue) accent
QColor systemRedColor();
QColor systemGreenColor();
QColor systemOrangeColor();

bool isDarkAppearance();

// A drop shadow as NSShadow states it: colour, offset (positive height up) and blur radius. The
// default is black at one third opacity, no offset, no blur.
struct Shadow {
    QColor color = QColor::fromRgbF(0, 0, 0, 1.0f / 3.0f);
    QSizeF offset{0, 0};
    qreal blurRadius = 0;
    bool operator==(const Shadow &) const = default;
};

// The system font: "Noto Sans CJK SC" when installed (Chinese texts), else the application font's
// family. Sizes are in points of the window geometry, i.e. pixels at scale 1.
QString systemFontFamily();
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
QFont boldSystemFont(qreal points);

// At launch, right after the application object is made: the font database is read on a worker
// while the main thread goes on, and the application font takes the system family, so that texts
// in the default font and the windows' own fonts come from the same faces.
void prepareSystemFontsAtLaunch();
// Loads the regular and bold faces of the system family on this thread, as the first window's
// texts would; run while the main thread would otherwise wait.
void warmSystemFonts();

} // namespace platform::ui
