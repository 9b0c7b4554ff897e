/*
 * Turns a symbol name into an image in two steps: the map gives the drawing's file name, and the
 * SVG of that name is loaded from the bundle and marked as a template. The map is the single
 * source for the list of names, the lookup and the loading, so a new symbol needs both an entry
 * here and its file.
 */
#include "platform/ui/symbol_images.h"

#include "platform/standard_paths.h"

#include <QHash>

#include <algorithm>

namespace platform::ui {
namespace {

// Symbol name -> drawing. Names that mean the same picture share one drawing.
const QHash<QString, QString> &symbolMap()
{
    // Built on first use and kept; C++ runs this initialisation once even when threads race for
    // it.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const char *name :
             {"arrow.clockwise", "arrow.down.circle", "arrow.down.right.and.arrow.up.left", "backward.fill", "arrow.up.circle", "arrow.up.arrow.down.circle", "briefcase.fill",
              "bubble.left.and.bubble.right.fill", "checkmark.circle", "checkmark.circle.fill", "chevron.down",
              "chevron.left", "chevron.right", "crown.fill", "doc", "doc.circle.fill", "doc.fill", "doc.text.fill",
              "ellipsis", "ellipsis.circle", "exclamationmark.triangle.fill", "folder", "folder.badge.exclamationmark",
              "folder.circle.fill", "folder.fill", "fork.knife", "forward.fill", "gearshape", "info.circle", "list.bullet",
              "message.circle", "message.circle.fill", "music.note", "music.note.list", "note.text",
              "pause.circle.fill", "pause.fill", "person.2", "person.2.circle.fill", "person.circle.fill",
              "person.crop.rectangle", "person.fill", "photo", "photo.circle.fill", "photo.on.rectangle", "pin.fill",
              "play.fill", "questionmark.circle", "sidebar.left", "speaker.wave.1.fill", "speaker.wave.3.fill", "square.grid.2x2", "star.fill", "trash", "trash.fill",
              "video", "video.circle.fill", "xmark", "xmark.circle.fill"}) {
            // These names are their own file names, while the two inserted below borrow the
            // drawing of another name.
            m.insert(QString::fromLatin1(name), QString::fromLatin1(name));
        }
        m.insert(QStringLiteral("chevron.backward"), QStringLiteral("chevron.left"));
        m.insert(QStringLiteral("chevron.forward"), QStringLiteral("chevron.right"));
        return m;
    }();
    return map;
}

} // namespace

QStringList systemSymbolNames()
{
    QStringList names = symbolMap().keys();
    // QHash yields its keys in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

QString systemSymbolDrawing(const QString &name)
{
    return symbolMap().value(name);
}

Image systemSymbolImage(const QString &name)
{
    const QString drawing = systemSymbolDrawing(name);
    // Stops here because an empty drawing would otherwise give the path "/symbols/.svg".
    if (drawing.isEmpty())
        return {};
    const QString path = platform::Bundle::mainBundle().resourcesPath() + QStringLiteral("/symbols/") + drawing
                         + QStringLiteral(".svg");
    Image image = Image::fromFile(path);
    if (image.isNull())
        return {};
    image.setSize(QSizeF(16, 16));
    image.setTemplate(true);
    // The image carries the name asked for: "chevron.backward" keeps it although the file loaded
    // is chevron.left.svg.
    image.setName(name);
    return image;
}

} // namespace platform::ui
