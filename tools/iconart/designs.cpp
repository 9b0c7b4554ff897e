/*
 * Builds the complete list of icon drawings in memory, each one an SVG text with the relative
 * paths it is meant for as SVG, as PNG or as both. Small helpers turn glyphs, rounded rectangles
 * and text into coloured layers, listed from back to front, and svgDocument makes the text from
 * them. allDrawings runs through fixed tables of names, glyphs and colours, calls the helper that
 * fits each group and appends the results in table order. Drawings that need their own PNG size or
 * an unusual path are put together there by hand. The tables are built on first use and are not
 * changed afterwards.
 */
#include "designs.h"

#include "glyphs.h"
#include "shapes.h"

#include <QColor>
#include <QHash>
#include <QTransform>

namespace iconart {
namespace {

// Places a 24-unit glyph into a box of `size` at (x, y).
QPainterPath placed(const QString &glyphName, qreal x, qreal y, qreal size)
{
    // Qt applies the step added last to the points first, so the glyph is scaled about its own
    // origin and then moved. With x 13, y 15 and size 22, the glyph's centre (12, 12) becomes (11,
    // 11) and lands at (24, 26). Scaling before translating here would shrink the offset as well.
    QTransform t;
    t.translate(x, y);
    t.scale(size / 24, size / 24);
    return t.map(glyph(glyphName));
}

// ---- file types ---------------------------------------------------------------------------------

struct Kind {
    // Both pointers refer to string literals, so a Kind can be copied freely and owns nothing.
    const char *glyph;
    const char *color;
};

// Each kind named in extensionKinds needs an entry here. The lookup uses value(), which answers an
// unknown key with null pointers instead of an error, so a misspelt kind would lose its glyph and
// colour without notice.
const QHash<QString, Kind> &kinds()
{
    static const QHash<QString, Kind> table = {
        {"image", {"image", "#16A87A"}},        {"video", {"video", "#7B5CF0"}},
        {"audio", {"audio", "#F2557A"}},        {"document", {"lines", "#2B7CF6"}},
        {"sheet", {"grid", "#1E9E5A"}},         {"slides", {"chart", "#F0703A"}},
        {"pdf", {"book", "#E0464C"}},           {"book", {"book", "#C2713A"}},
        {"archive", {"zipper", "#E9A21F"}},     {"text", {"lines", "#5C6B80"}},
        {"code", {"code", "#4F5BD5"}},          {"app", {"package", "#2F8FE8"}},
        {"disk", {"disc", "#5F6E82"}},          {"subtitle", {"subtitle", "#0FA0B8"}},
        {"design", {"pen", "#D9468F"}},         {"data", {"database", "#8A6A4B"}},
        {"mindmap", {"mindmap", "#E2553D"}},    {"torrent", {"magnet", "#2E9E6B"}},
        {"other", {"dots", "#8F959E"}},
    };
    return table;
}

// The kind each known extension is drawn as.
const QList<std::pair<const char *, QStringList>> &extensionKinds()
{
    // A list and not a hash, so that the drawings come out in the same order on every run. An
    // extension serves as file name as well as label, so it belongs in one row only: a second
    // entry would produce another drawing with the same paths.
    static const QList<std::pair<const char *, QStringList>> table = {
        {"image", {"bmp", "gif", "heic", "jpeg", "jpg", "png", "raw", "svg", "tif", "tiff", "webp"}},
        {"video", {"1080p", "3gp", "4k", "asf", "avi", "divx", "dv", "dvix", "f4v", "flc", "fli", "flv", "m2ts",
                   "m3u8", "m4v", "mkv", "mov", "mp4", "mpe", "mpeg", "mpg", "mpg4", "mts", "qt", "rm", "rmvb", "ts",
                   "vob", "webm", "wmv", "wmx", "wvx"}},
        {"audio", {"aac", "aif", "aiff", "amr", "ape", "au", "awb", "caf", "cda", "cue", "dsf", "dts", "flac", "it",
                   "m3u", "m4a", "mac", "mid", "midi", "mod", "mp1", "mp2", "mp3", "mpa", "mpc", "ogg", "ra", "ram",
                   "rmi", "s3m", "snd", "stm", "tak", "tta", "voc", "vqf", "wav", "wma", "xm"}},
        {"document", {"doc", "docx", "odt", "pages", "rtf", "wps", "wri"}},
        {"sheet", {"csv", "et", "numbers", "ods", "xlam", "xls", "xlsb", "xlsx", "xltm"}},
        {"slides", {"dps", "keynote", "odp", "pot", "ppa", "pps", "ppsx", "ppt"}},
        {"pdf", {"pdf"}},
        {"book", {"chm", "umd"}},
        {"archive", {"rar", "cpk", "far"}},
        {"text", {"txt", "ini", "lrc"}},
        {"code", {"bat", "htm", "html", "json", "reg"}},
        {"app", {"apk", "crx", "deb", "exe", "ipa", "jar", "msi", "pkg", "sis"}},
        {"disk", {"dmg", "fat", "img", "iso", "mdf", "ntfs"}},
        {"subtitle", {"ass", "idx", "srt", "ssa", "sub"}},
        {"design", {"aep", "ai", "cad", "cdr", "dwg", "fla", "oplx", "psb", "psd", "pxl", "rp", "sketch", "vsd", "xd"}},
        {"data", {"dat", "mdb", "mpp", "ttbl", "ttpl"}},
        {"mindmap", {"xmind"}},
        {"torrent", {"bt"}},
    };
    return table;
}

// The page spans 8 to 40 across and 3 to 45 down on the 48-unit canvas, which centres it. Three
// corners are rounded by 3 units; the top right one is cut off from (29, 3) to (40, 14) to make
// room for the fold.
QPainterPath pageShape()
{
    QPainterPath p;
    p.moveTo(11, 3);
    p.lineTo(29, 3);
    p.lineTo(40, 14);
    p.lineTo(40, 42);
    p.quadTo(40, 45, 37, 45);
    p.lineTo(11, 45);
    p.quadTo(8, 45, 8, 42);
    p.lineTo(8, 6);
    p.quadTo(8, 3, 11, 3);
    p.closeSubpath();
    return p;
}

// The flap begins and ends at the two ends of the page's cut corner, and closing the path draws
// the line along that cut. If the cut in pageShape moves, these points must move with it, or the
// flap will stick out or leave a gap.
QPainterPath pageFold()
{
    QPainterPath p;
    p.moveTo(29, 3);
    p.lineTo(29, 11);
    p.quadTo(29, 14, 32, 14);
    p.lineTo(40, 14);
    p.closeSubpath();
    return p;
}

QString fileTypeSvg(const QString &label, const Kind &kind)
{
    const QColor white(Qt::white);
    // The fold is white at 0.45 over the page colour, so it comes out as a lighter tint of any
    // kind's colour and needs no colour of its own.
    QList<Layer> layers{{pageShape(), QColor(QLatin1String(kind.color))}, {pageFold(), white, 0.45}};
    // Without a label the glyph gets a 22-unit box, centred across the page at 13 + 11 = 24.
    if (label.isEmpty()) {
        layers.append({placed(QLatin1String(kind.glyph), 13, 15, 22), white});
    } else {
        // With a label the glyph shrinks to 15 units, still centred at 16.5 + 7.5 = 24. It ends at
        // 12 + 15 = 27, which leaves 4 units free above the text box that starts at 31.
        layers.append({placed(QLatin1String(kind.glyph), 16.5, 12, 15), white});
        // Only the drawn text is in capitals: "mp4" shows as "MP4", while the file name made by
        // the caller stays as it is in the table.
        layers.append({textPath(label.toUpper(), QRectF(11, 31, 26, 8)), white});
    }
    return svgDocument(layers, 48, 48);
}

// ---- folders ------------------------------------------------------------------------------------

QString folderSvg(const QString &emblem)
{
    QPainterPath back;
    back.moveTo(4, 11);
    back.quadTo(4, 8, 7, 8);
    back.lineTo(18, 8);
    back.lineTo(22, 12);
    back.lineTo(41, 12);
    back.quadTo(44, 12, 44, 15);
    back.lineTo(44, 20);
    // The back reaches down to 20, although the front starts at 16. The overlap of 4 units fills
    // the space behind the front's rounded upper corners, which have a radius of 3; a shorter back
    // would let the background show there.
    back.lineTo(4, 20);
    back.closeSubpath();
    const QPainterPath front = rect(4, 16, 40, 25, 3);
    QList<Layer> layers{{back, QColor("#E9A820")}, {front, QColor("#FFC53D")}};
    // The emblem is centred on the front sheet and not on the canvas: 20.5 + 8 = 28.5 is the
    // middle of the sheet's span from 16 to 41.
    if (!emblem.isEmpty())
        layers.append({placed(emblem, 16, 20.5, 16), QColor(Qt::white)});
    return svgDocument(layers, 48, 48);
}

// ---- storage functions, sidebar tabs and other icons --------------------------------------------

QString tileSvg(const QString &glyphName, const char *color)
{
    // The tile keeps a margin of 2 units on each side, and the 26-unit glyph is centred on it: 11
    // + 13 = 24.
    return svgDocument({{rect(2, 2, 44, 44, 12), QColor(QLatin1String(color))}, {placed(glyphName, 11, 11, 26), QColor(Qt::white)}},
                       48, 48);
}

QString lineIconSvg(const QString &glyphName, const QColor &color)
{
    // The canvas is the glyph's own 24-unit box, so the path needs no placing.
    return svgDocument({{glyph(glyphName), color}}, 24, 24);
}

} // namespace

QList<Drawing> allDrawings()
{
    QList<Drawing> drawings;
    // Writes one name into both paths unless pngName gives the PNG another one. An empty folder
    // leaves that path empty, as for the logo, which has no PNG. The PNG size stays at its
    // default, so drawings that need a certain size are built without this helper.
    auto add = [&](const QString &svgFolder, const QString &pngFolder, const QString &name, const QString &svg,
                   const QString &pngName = {}) {
        drawings.append({svgFolder.isEmpty() ? QString() : svgFolder + QLatin1Char('/') + name + QStringLiteral(".svg"),
                         pngFolder.isEmpty() ? QString()
                                             : pngFolder + QLatin1Char('/') + (pngName.isEmpty() ? name : pngName)
                                                   + QStringLiteral(".png"),
                         svg});
    };

    // File types by extension, the unknown type and the folders: "types", PNG "file_types".
    const QString types = QStringLiteral("images/types");
    const QString typesPng = QStringLiteral("images/png/file_types");
    for (const auto &[kind, extensions] : extensionKinds()) {
        // For "mp4" this gives images/types/mp4.svg and images/png/file_types/mp4.png, in the
        // glyph and colour of the "video" kind.
        for (const QString &extension : extensions)
            add(types, typesPng, extension, fileTypeSvg(extension, kinds().value(QLatin1String(kind))));
    }
    // The null label selects the layout with the large glyph. The kind is given on the spot
    // because it belongs to no extension.
    add(types, typesPng, QStringLiteral("unknow"), fileTypeSvg(QString(), {"question", "#A7AEB8"}));
    const std::pair<const char *, const char *> folders[] = {
        {"folder", ""},
        {"folder_receive", "tray_down"},
        {"folder_photo", "image"},
        {"folder_offline", "cloud_down"},
        {"folder_backup", "history"},
        {"folder_collect", "star"},
        {"folder_shared", "people"},
    };
    for (const auto &[name, emblem] : folders)
        add(types, typesPng, QLatin1String(name), folderSvg(QLatin1String(emblem)));

    // The common functions: "storage/svg", PNG "storage".
    const QString storage = QStringLiteral("images/storage/svg");
    const QString storagePng = QStringLiteral("images/png/storage");
    // Each row holds the file name, the glyph and the tile colour. All three are plain strings, so
    // the compiler will not notice two that are swapped.
    const std::tuple<const char *, const char *, const char *> functions[] = {
        {"storage_clouddownload", "cloud_down", "#2677FF"},  {"storage_recentuploads", "tray_up", "#16A87A"},
        {"storage_recentreceived", "tray_down", "#7B5CF0"},  {"storage_recentoperations", "clock", "#F0A020"},
        {"storage_myaudio", "headphones", "#F2557A"},        {"storage_video", "play", "#E0464C"},
        {"storage_starredfiles", "star", "#F5B400"},         {"storage_filetags", "tag", "#0FA0B8"},
        {"storage_recentdownload", "download_line", "#3D7BF5"}, {"storage_share", "link", "#1E9E5A"},
        {"storage_family_share", "home_heart", "#F0703A"},   {"storage_recyclebin", "trash", "#6B7785"},
    };
    for (const auto &[name, glyphName, color] : functions)
        add(storage, storagePng, QLatin1String(name), tileSvg(QLatin1String(glyphName), color));
    // Plain icons of the same folders, drawn in one colour (shown as templates).
    const QColor plain("#646A73");
    for (const char *name : {"download", "user", "no", "share", "copy"}) {
        // Only "download" and "user" are drawn with a glyph of another name; the rest use their
        // own name as the glyph. The names are wrapped in QLatin1String because comparing the bare
        // pointers would compare addresses and not text.
        const QString glyphName = QLatin1String(name) == QLatin1String("download") ? QStringLiteral("download_line")
                                  : QLatin1String(name) == QLatin1String("user")   ? QStringLiteral("person_outline")
                                                                                   : QLatin1String(name);
        add(storage, storagePng, QLatin1String(name), lineIconSvg(glyphName, plain));
    }

    // Sidebar tabs: "tabbar/svg", PNG "sidebar"; setting and transfer also as PNG in "storage".
    const QString tabbar = QStringLiteral("images/tabbar/svg");
    const QString sidebarPng = QStringLiteral("images/png/sidebar");
    const QColor gray("#8F959E");
    const QColor blue("#2677FF");
    const std::pair<const char *, const char *> tabs[] = {
        {"storage", "drive"}, {"social", "people_outline"}, {"life", "heart"}, {"add", "plus_circle"}};
    // Each tab is drawn twice from one glyph: "storage" gives tabbar_storage_gray and
    // tabbar_storage_blue, both showing "drive".
    for (const auto &[tab, glyphName] : tabs) {
        add(tabbar, sidebarPng, QStringLiteral("tabbar_%1_gray").arg(QLatin1String(tab)), lineIconSvg(QLatin1String(glyphName), gray));
        add(tabbar, sidebarPng, QStringLiteral("tabbar_%1_blue").arg(QLatin1String(tab)), lineIconSvg(QLatin1String(glyphName), blue));
    }
    // The gray chat and help icons have no colour suffix in their names, so they cannot come from
    // the loop above.
    add(tabbar, sidebarPng, QStringLiteral("tabbar_chat"), lineIconSvg(QStringLiteral("bubble"), gray));
    add(tabbar, sidebarPng, QStringLiteral("tabbar_chat_blue"), lineIconSvg(QStringLiteral("bubble"), blue));
    add(tabbar, sidebarPng, QStringLiteral("tabbar_help"), lineIconSvg(QStringLiteral("question_circle"), gray));
    add(tabbar, sidebarPng, QStringLiteral("tabbar_help_blue"), lineIconSvg(QStringLiteral("question_circle"), blue));
    // The sidebar's logo: the name's white initial on the brand's blue disc.
    add(tabbar, QString(), QStringLiteral("logo"),
        svgDocument({{rect(2, 2, 44, 44, 22), QColor("#2677FF")},
                     {textPath(QStringLiteral("H"), QRectF(13, 12, 22, 24)), QColor(Qt::white)}},
                    48, 48));
    // The sidebar's VIP plate (64 × 24 points, drawn at twice that): a gold plate with a crown
    // and "VIP".
    {
        const QColor ink("#5A3A00");
        // The plate's radius of 12 is half its height, which makes the ends fully round. The pale
        // strip over the upper half is white at 0.25 and lies below the crown and the text, so it
        // brightens the gold but not the ink.
        const QString plate = svgDocument({{rect(0, 0, 64, 24, 12), QColor("#F5B73B")},
                                           {rect(2, 2, 60, 10, 5), QColor(Qt::white), 0.25},
                                           {placed(QStringLiteral("crown.fill"), 8, 4, 16), ink},
                                           {textPath(QStringLiteral("VIP"), QRectF(27, 7.5, 28, 9)), ink}},
                                          QSizeF(64, 24), QSizeF(64, 24));
        Drawing vip{QString(), QStringLiteral("images/vip_buy_button.png"), plate};
        // Twice 64 × 24, so the proportions are kept. The SVG path is empty: this drawing exists
        // as PNG only.
        vip.pngSize = QSize(128, 48);
        drawings.append(vip);
    }
    // The community's rich post cell: the VIP icon beside an author's name (20 points, drawn at
    // twice that) and the avatar shown when a post's author has none.
    {
        // A radius of half the side turns the square into a disc, and the crown is centred on it
        // at 5 + 7 = 12.
        Drawing vipIcon{QString(), QStringLiteral("images/vip_icon.png"),
                        svgDocument({{rect(1, 1, 22, 22, 11), QColor("#F5B73B")},
                                     {placed(QStringLiteral("crown.fill"), 5, 5, 14), QColor("#5A3A00")}},
                                    24, 24)};
        vipIcon.pngSize = QSize(40, 40);
        drawings.append(vipIcon);
        Drawing avatar{QString(), QStringLiteral("images/default_avatar.png"),
                       svgDocument({{rect(0, 0, 48, 48, 24), QColor("#D5D8DE")},
                                    {placed(QStringLiteral("person.fill"), 10, 10, 28), QColor(Qt::white)}},
                                   48, 48)};
        // The drawing is made on a 48-unit square, so the PNG size must stay square too to keep
        // the disc round.
        avatar.pngSize = QSize(80, 80);
        drawings.append(avatar);
    }
    // The PNG differs from the SVG in both folder and name: images/tabbar/svg/sidebar_setting.svg
    // goes with images/png/storage/setting.png.
    add(tabbar, storagePng, QStringLiteral("sidebar_setting"), lineIconSvg(QStringLiteral("gear"), gray), QStringLiteral("setting"));
    add(tabbar, storagePng, QStringLiteral("sidebar_transmission"), lineIconSvg(QStringLiteral("transfer"), gray),
        QStringLiteral("transmission"));

    // The listen cards' placeholder cover: a record sleeve standing on a shelf.
    drawings.append({QStringLiteral("audioshelf_default_thumbnail_vertical.svg"), QString(),
                     svgDocument({{rect(0, 0, 48, 48), QColor("#EEF1F6")},
                                   {rect(13, 6, 22, 32, 3), QColor("#F2557A")},
                                   {placed(QStringLiteral("headphones"), 15, 11, 18), QColor(Qt::white)},
                                   {rect(17, 31, 14, 1.5, 0.75), QColor(Qt::white), 0.6},
                                   {rect(8, 39, 32, 2.5, 1.25), QColor("#C9D0DA")}},
                                  240, 48)});
    // The paged listen page's placeholder cover: three sleeves lying side by side on a shelf.
    drawings.append({QStringLiteral("audioshelf_default_thumbnail_horizontal.svg"), QString(),
                     svgDocument({{rect(0, 0, 48, 48), QColor("#EEF1F6")},
                                  {rect(5, 15, 12, 18, 2), QColor("#F7A1B5")},
                                  {rect(18, 12, 12, 21, 2), QColor("#F2557A")},
                                  {rect(31, 15, 12, 18, 2), QColor("#F7A1B5")},
                                  {placed(QStringLiteral("headphones"), 19, 16, 10), QColor(Qt::white)},
                                  {rect(3, 34, 42, 2.5, 1.25), QColor("#C9D0DA")}},
                                 240, 48)});

    // The watch cards' placeholder cover: a film frame standing on a shelf.
    drawings.append({QStringLiteral("videoshelf_default_thumbnail_vertical.svg"), QString(),
                     svgDocument({{rect(0, 0, 48, 48), QColor("#EEF1F6")},
                                  {rect(10, 8, 28, 28, 4), QColor("#3B82F6")},
                                  {rect(12, 10, 3, 3, 0.75), QColor(Qt::white), 0.6},
                                  {rect(12, 31, 3, 3, 0.75), QColor(Qt::white), 0.6},
                                  {rect(33, 10, 3, 3, 0.75), QColor(Qt::white), 0.6},
                                  {rect(33, 31, 3, 3, 0.75), QColor(Qt::white), 0.6},
                                  {placed(QStringLiteral("play.fill"), 17, 15, 14), QColor(Qt::white)},
                                  {rect(8, 39, 32, 2.5, 1.25), QColor("#C9D0DA")}},
                                 240, 48)});
    // The watch detail page's placeholder cover: a dark poster with a play mark.
    drawings.append({QStringLiteral("default_video_cover.svg"), QString(),
                     svgDocument({{rect(0, 0, 40, 56, 3), QColor("#1F2430")},
                                  {rect(4, 4, 32, 48, 2), QColor("#2C3342")},
                                  {placed(QStringLiteral("video.circle.fill"), 10, 18, 20), QColor("#8FA3C7")},
                                  {rect(10, 44, 20, 2, 1), QColor("#8FA3C7"), 0.5}},
                                 QSizeF(200, 280), QSizeF(40, 56))});

    // The system symbols: black drawings shown as templates, 16 points.
    for (const QString &name : glyphNames()) {
        static const QStringList plainSymbols = {"doc", "ellipsis", "folder", "gearshape", "photo", "trash", "xmark"};
        // glyphNames also lists glyphs that serve only as parts of the icons above. A dot marks a
        // symbol name, as in "play.fill"; symbols without a dot have to be in plainSymbols, so a
        // new one of that sort must be added there or it is skipped.
        if (!name.contains(QLatin1Char('.')) && !plainSymbols.contains(name))
            continue;
        // The glyph keeps its 24-unit coordinates and is shown at 16, a scale of two thirds. The
        // dots stay in the file name, as in symbols/play.fill.svg.
        drawings.append({QStringLiteral("symbols/") + name + QStringLiteral(".svg"), QString(),
                         svgDocument({{glyph(name), QColor(Qt::black)}}, 16, 24)});
    }
    return drawings;
}

} // namespace iconart
