/*
 * Maps file extensions, folder names and video quality values to icon names, and loads icon images
 * by name from the application's resources. The name lookups read fixed tables; the loads build
 * candidate paths, try them in a fixed order and report failure as a null image. loadSVGIcon and
 * iconWithName read the PNG switch anew on each call, so a change takes effect at the next load.
 * Both fall back to the PNG chain, which goes from the mapped directory to the PNG root folders
 * and then to a named image. Only iconWithName resolves aliases, sets a size and marks the image
 * as a template.
 */
#include "ui/AFIconManager.h"

#include "platform/user_defaults.h"
#include "ui/AFResourceLookup.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcIconManager, "halvern.ui.icons")

using platform::ui::Image;

namespace {

const QString kForceUsePNGIconsKey = QStringLiteral("ForceUsePNGIcons");
const QString kUnknownIcon = QStringLiteral("unknow");
const QString kArchiveIcon = QStringLiteral("rar");
const QString kFolderIcon = QStringLiteral("folder");

using AFResourceLookup::bundleFile;
using AFResourceLookup::isPlainName;
using AFResourceLookup::resourcePath;

} // namespace

AFIconManager &AFIconManager::sharedManager()
{
    static AFIconManager manager; // thread-safe once-only initialisation
    return manager;
}

void AFIconManager::setForceUsePNG(bool force)
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(force, kForceUsePNGIconsKey); // written by the preferences' writer
    if (force)
        qCInfo(lcIconManager).noquote() << QStringLiteral("[AFIconManager] 测试模式开启：强制使用PNG图标");
    else
        qCInfo(lcIconManager).noquote() << QStringLiteral("[AFIconManager] 测试模式关闭：优先使用SVG图标");
}

bool AFIconManager::isForceUsePNG() const
{
    // Presence alone counts, so FORCE_USE_PNG_ICONS=0 forces PNG too. While the variable is set,
    // setForceUsePNG(false) changes the stored preference but not the answer given here.
    if (qEnvironmentVariableIsSet("FORCE_USE_PNG_ICONS"))
        return true;
    return platform::UserDefaults::standardUserDefaults().boolForKey(kForceUsePNGIconsKey);
}

// ---- names -------------------------------------------------------------------------------------

const QStringList &AFIconManager::knownExtensions()
{
    // Entries must be lowercase, because iconNameForExtension lowercases its input before the
    // lookup. An entry is returned unchanged as the icon name, so a new one needs an icon of the
    // same name. "zip" is not listed here and is recognised through archiveExtensions().
    static const QStringList extensions = {
        "1080p", "3gp",  "4k",   "aac",   "aep",     "ai",      "aif",     "aiff", "amr",    "ape",  "apk",  "asf",
        "ass",   "au",   "avi",  "awb",   "bat",     "bmp",     "bt",      "cad",  "caf",    "cda",  "cdr",  "chm",
        "cpk",   "crx",  "csv",  "cue",   "dat",     "deb",     "divx",    "dmg",  "doc",    "docx", "dps",  "dsf",
        "dts",   "dv",   "dvix", "dwg",   "et",      "exe",     "f4v",     "far",  "fat",    "fla",  "flac", "flc",
        "fli",   "flv",  "gif",  "heic",  "htm",     "html",    "idx",     "img",  "ini",    "ipa",  "iso",  "it",
        "jar",   "jpeg", "jpg",  "json",  "keynote", "lrc",     "m2ts",    "m3u",  "m3u8",   "m4a",  "m4v",  "mac",
        "mdb",   "mdf",  "mid",  "midi",  "mkv",     "mod",     "mov",     "mp1",  "mp2",    "mp3",  "mp4",  "mpa",
        "mpc",   "mpe",  "mpeg", "mpg",   "mpg4",    "mpp",     "msi",     "mts",  "ntfs",   "numbers", "odp", "ods",
        "odt",   "ogg",  "oplx", "pages", "pdf",     "pkg",     "png",     "pot",  "ppa",    "pps",  "ppsx", "ppt",
        "psb",   "psd",  "pxl",  "qt",    "ra",      "ram",     "rar",     "raw",  "reg",    "rm",   "rmi",  "rmvb",
        "rp",    "rtf",  "s3m",  "sis",   "sketch",  "snd",     "srt",     "ssa",  "stm",    "sub",  "svg",  "tak",
        "tif",   "tiff", "ts",   "tta",   "ttbl",    "ttpl",    "txt",     "umd",  "vob",    "voc",  "vqf",  "vsd",
        "wav",   "webm", "webp", "wma",   "wmv",     "wmx",     "wps",     "wri",  "wvx",    "xd",   "xlam", "xls",
        "xlsb",  "xlsx", "xltm", "xm",    "xmind",
    };
    return extensions;
}

const QStringList &AFIconManager::archiveExtensions()
{
    // Lowercase as well. "rar", "iso" and "dmg" also stand in knownExtensions(); the archive test
    // runs first, so this list decides their icon.
    static const QStringList extensions = {"zip", "rar", "7z", "tar", "gz", "bz2", "xz",
                                           "iso", "dmg", "cab", "lzh", "z",  "arj"};
    return extensions;
}

QString AFIconManager::iconNameForExtension(const QString &extension) const
{
    if (extension.isEmpty())
        return kUnknownIcon;
    // Both sets are built once, on the first call with a non-empty extension, so that later calls
    // do a hash lookup instead of walking the lists.
    static const QSet<QString> archives(archiveExtensions().cbegin(), archiveExtensions().cend());
    static const QSet<QString> known(knownExtensions().cbegin(), knownExtensions().cend());
    const QString lower = extension.toLower();
    // Must stay ahead of the known test: "ISO" becomes "iso", which is in both sets, and gives
    // "rar" here; the other order would give "iso". "MP4" is in no archive entry and comes back as
    // "mp4" below.
    if (archives.contains(lower))
        return kArchiveIcon;
    if (known.contains(lower))
        return lower;
    return kUnknownIcon;
}

QString AFIconManager::iconNameForFolder(const QString &displayName) const
{
    if (displayName.isEmpty())
        return kFolderIcon;
    struct Row {
        QStringList words;
        QString icon;
    };
    // Row order is the precedence. A name such as "相册备份" holds words of two rows and gets
    // "folder_photo", because that row stands before "folder_backup". Inside a row the order of
    // the words does not change the result.
    static const QList<Row> rows = {
        {{QStringLiteral("最近接收"), QStringLiteral("接收")}, QStringLiteral("folder_receive")},
        {{QStringLiteral("手机相册"), QStringLiteral("相册")}, QStringLiteral("folder_photo")},
        {{QStringLiteral("云下载")}, QStringLiteral("folder_offline")},
        {{QStringLiteral("备份")}, QStringLiteral("folder_backup")},
        {{QStringLiteral("收藏")}, QStringLiteral("folder_collect")},
        {{QStringLiteral("共享"), QStringLiteral("分享")}, QStringLiteral("folder_shared")},
    };
    // Lowercasing leaves the present Chinese words untouched; a Latin word added to the table has
    // to be lowercase to match.
    const QString lower = displayName.toLower();
    for (const Row &row : rows) {
        for (const QString &word : row.words) {
            if (lower.contains(word))
                return row.icon;
        }
    }
    return kFolderIcon;
}

QString AFIconManager::aliasedIconName(const QString &name)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("shield"), QStringLiteral("download")},
        {QStringLiteral("user-settings"), QStringLiteral("user")},
        {QStringLiteral("cancel"), QStringLiteral("no")},
    };
    // A name without an alias comes back unchanged. The lookup is done once, so the result of an
    // alias is not itself looked up again.
    return aliases.value(name, name);
}

QString AFIconManager::videoQualityIconName(qint64 videoType)
{
    // Keeps zero and negative values away from the default case, which would otherwise name them
    // "other_video"; 6, for example, does end up there.
    if (videoType <= 0)
        return QString();
    switch (videoType) {
    case 1: return QStringLiteral("standard");
    case 2: return QStringLiteral("high");
    case 3: return QStringLiteral("ultra");
    case 4: return QStringLiteral("1080p");
    case 5: return QStringLiteral("4k");
    case 100: return QStringLiteral("original");
    default: return QStringLiteral("other_video");
    }
}

QString AFIconManager::pngDirectoryForDirectory(const QString &directory)
{
    // Several directories share one PNG folder: "menu" and "storage" both lead to "storage", and
    // "types" finds the same pictures as "types/svg". Keys match the whole string, so a new
    // subdirectory needs its own row or falls to the rule below.
    static const QHash<QString, QString> kMap = {
        {QStringLiteral("types/svg"), QStringLiteral("file_types")},
        {QStringLiteral("types"), QStringLiteral("file_types")},
        {QStringLiteral("storage/svg"), QStringLiteral("storage")},
        {QStringLiteral("storage"), QStringLiteral("storage")},
        {QStringLiteral("menu"), QStringLiteral("storage")},
        {QStringLiteral("login"), QStringLiteral("login")},
        {QStringLiteral("public"), QStringLiteral("public")},
        {QStringLiteral("tabbar/svg"), QStringLiteral("sidebar")},
        {QStringLiteral("tabbar"), QStringLiteral("sidebar")},
        {QStringLiteral("video_player"), QStringLiteral("video_player")},
    };
    if (auto it = kMap.find(directory); it != kMap.end())
        return *it;
    QString mapped = directory;
    // Directories outside the table lose their svg part: "editor/svg" becomes "editor", and so
    // does "svg/editor". A plain "svg" matches neither pattern and stays as it is.
    if (mapped.contains(QLatin1String("svg"))) {
        mapped.remove(QLatin1String("/svg"));
        mapped.remove(QLatin1String("svg/"));
    }
    return mapped;
}

// ---- SVG ---------------------------------------------------------------------------------------

QStringList AFIconManager::svgCandidatePaths(const QString &name, const QString &directory)
{
    if (!isPlainName(name))
        return {};
    const QString svg = QStringLiteral("svg");
    // The order is the precedence. After the requested directory comes a search without a folder,
    // then the storage folder whatever directory was asked for, so a drawing can come from outside
    // the requested directory. The two-argument arg() fills both places in one pass, so a "%1"
    // inside the directory is not replaced by the name.
    const QStringList candidates = {
        resourcePath(name, svg, QStringLiteral("Resources/images/") + directory),
        resourcePath(name, svg, QStringLiteral("images/") + directory),
        resourcePath(name, svg, QString()),
        resourcePath(name, svg, QStringLiteral("Resources/Resources/images/storage")),
        bundleFile(QStringLiteral("Contents/Resources/Resources/images/%1/%2.svg").arg(directory, name)),
        bundleFile(QStringLiteral("Contents/Resources/images/%1/%2.svg").arg(directory, name)),
    };
    QStringList existing;
    for (const QString &path : candidates) {
        if (!path.isEmpty())
            existing.append(path);
    }
    return existing;
}

Image AFIconManager::loadSVGIconOnly(const QString &name, const QString &directory) const
{
    // A file that does not decode only moves the search to the next candidate, unlike in
    // iconWithName, where the first existing SVG ends the SVG search.
    for (const QString &path : svgCandidatePaths(name, directory)) {
        Image icon = Image::fromFile(path);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

Image AFIconManager::loadSVGIcon(const QString &name, const QString &directory) const
{
    // The forced mode skips the SVG search completely, so a name that has only an SVG drawing
    // gives a null image.
    if (isForceUsePNG())
        return loadPNGIcon(name, directory);
    Image icon = loadSVGIconOnly(name, directory);
    if (icon.isNull())
        icon = loadPNGIcon(name, directory);
    return icon;
}

Image AFIconManager::loadSVGIconForFileType(const QString &name) const
{
    // Each pass includes the PNG fallback of loadSVGIcon, down to the directory-free chain. A PNG
    // found during the "public" pass therefore wins over an SVG in "types".
    for (const QString &directory : {QStringLiteral("public"), QStringLiteral("types"), QStringLiteral("storage/svg")}) {
        Image icon = loadSVGIcon(name, directory);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

// ---- PNG ---------------------------------------------------------------------------------------

Image AFIconManager::loadPNGIcon(const QString &name, const QString &directory) const
{
    if (name.isEmpty())
        return {};
    // The test is for null, not empty: an empty but non-null directory still takes the mapped
    // search, while QString() goes straight to the directory-free chain.
    if (!directory.isNull()) {
        const QString mapped = pngDirectoryForDirectory(directory);
        // For "mp4" in "types/svg" the mapped folder is "file_types", so images/png/file_types is
        // asked first. A missing file moves on to the next root; a file that exists but does not
        // decode ends the loop and leaves the choice to the named image.
        for (const QString &format : {QStringLiteral("images/png/%1"), QStringLiteral("Resources/images/png/%1"),
                                      QStringLiteral("Resources/Resources/images/png/%1")}) {
            const QString path = resourcePath(name, QStringLiteral("png"), format.arg(mapped));
            if (path.isEmpty())
                continue;
            Image icon = Image::fromFile(path);
            if (!icon.isNull())
                return icon;
            break; // the first one found decides
        }
        if (isPlainName(name)) {
            Image named = Image::named(mapped + QLatin1Char('/') + name);
            if (!named.isNull())
                return named;
        }
    }
    return loadPNGIcon(name);
}

Image AFIconManager::loadPNGIcon(const QString &name) const
{
    if (!isPlainName(name))
        return {};
    // Starts with "Resources/images/png", whereas the search with a directory starts with
    // "images/png". Here too, a broken file ends the loop and the named image is asked.
    for (const QString &folder : {QStringLiteral("Resources/images/png"), QStringLiteral("images/png"),
                                  QStringLiteral("Resources/Resources/images/png")}) {
        const QString path = resourcePath(name, QStringLiteral("png"), folder);
        if (path.isEmpty())
            continue;
        Image icon = Image::fromFile(path);
        if (!icon.isNull())
            return icon;
        break;
    }
    return Image::named(name);
}

// ---- icons with a size -------------------------------------------------------------------------

Image AFIconManager::iconWithName(const QString &name, QSizeF size) const
{
    if (name.isEmpty())
        return {};
    // The alias is applied before both searches, so "cancel" is looked up as "no" in SVG and PNG
    // alike.
    const QString resolved = aliasedIconName(name);
    const QStringList directories = {QStringLiteral("storage"), QStringLiteral("login"), QStringLiteral("video_player"),
                                     QStringLiteral("menu"), QStringLiteral("types")};
    Image icon;
    if (!isForceUsePNG()) {
        // The first SVG file that exists decides; one that does not decode sends the search to PNG.
        QString found;
        for (const QString &directory : directories) {
            // In this search "storage" and "types" keep their drawings one level deeper: "storage"
            // is read from images/storage/svg, but "login" from images/login.
            const QString folder = directory == QLatin1String("storage") || directory == QLatin1String("types")
                                       ? directory + QStringLiteral("/svg")
                                       : directory;
            for (const QString &format : {QStringLiteral("images/%1"), QStringLiteral("Resources/images/%1")}) {
                found = resourcePath(resolved, QStringLiteral("svg"), format.arg(folder));
                if (!found.isEmpty())
                    break;
            }
            // Leaves the outer loop as well; without it the next directory would overwrite the
            // path just found.
            if (!found.isEmpty())
                break;
        }
        if (!found.isEmpty()) {
            QFile file(found);
            // A file that cannot be opened leaves the icon null, which leads to the PNG loop just
            // like a failed decode.
            if (file.open(QIODevice::ReadOnly))
                icon = Image::fromData(file.readAll(), found);
        }
    }
    // Does not run at all when the SVG was decoded. Each call ends in the directory-free chain, so
    // a picture in the PNG root folders is already found in the "storage" pass.
    for (qsizetype i = 0; icon.isNull() && i < directories.size(); ++i)
        icon = loadPNGIcon(resolved, directories[i]);
    // Size and template mark are set only on a real image, so callers can still test the result
    // for null.
    if (icon.isNull())
        return {};
    icon.setSize(size);
    icon.setTemplate(true);
    return icon;
}
