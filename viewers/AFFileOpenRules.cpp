/*
 * Works out, without touching any window, what kind a file name stands for, which siblings go with
 * an image or a song, and where a new window should stand. dispatchKind falls back on
 * detectFileType, which looks the extension up in extensionTypeMap. audioPlaylist goes by its own
 * extension list and sorts with compareNumeric. The only lasting state is two constant tables,
 * built on first use.
 */
#include "viewers/AFFileOpenRules.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace AFFileOpenRules {

namespace {

// Takes what follows the last dot: "a.tar.GZ" gives "gz", and a name without a dot gives an empty
// string.
QString lowerFileExtension(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

// Digit runs compare as numbers ("2" before "10"), everything else by character code.
int compareNumeric(const QString &a, const QString &b)
{
    // The two positions move separately, since equal numbers may differ in length. For "a2" and
    // "a10" the letters match, then the runs "2" and "10" are compared whole and the result is -1.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            // Keeps the last digit, so "000" becomes "0" rather than nothing, and "007" equals
            // "7".
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no length of digits can overflow.
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything so far was equal, so the name with characters left sorts later: "a" comes before
    // "ab".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

const QHash<QString, qint64> &extensionTypeMap()
{
    static const QHash<QString, qint64> map = [] {
        QHash<QString, qint64> m;
        const auto add = [&m](qint64 kind, std::initializer_list<const char *> extensions) {
            for (const char *extension : extensions)
                m.insert(QString::fromLatin1(extension), kind);
        };
        // Extensions must be written in lower case here, because the lookup lowers the name's
        // extension first.
        add(KindImage, {"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp", "ico", "heic", "heif", "tiff", "tif"});
        add(KindVideo, {"mp4", "avi", "mov", "mkv", "flv", "wmv", "rmvb", "rm", "m4v", "3gp"});
        add(KindAudio, {"mp3", "wav", "flac", "aac", "m4a", "wma", "ogg", "ape"});
        add(KindDocument, {"pdf",  "doc",  "docx", "wps", "dot",  "wpt", "dotx", "docm", "dotm", "xls",
                           "xlt",  "et",   "ett",  "xlsx", "xltx", "csv", "xlsb", "xlsm", "xltm", "ppt",
                           "pptx", "dps",  "pps",  "pot",  "potx", "ppsx", "dpt", "pptm", "potm", "ppsm"});
        add(KindText, {"txt", "rtf", "lrc", "log", "h",   "c",   "cpp",   "asm", "cs", "java", "asp", "aspx",
                       "jsp", "prg", "js",  "xml", "htm", "html", "php",  "bat", "bas", "cmd", "m",  "mm",
                       "swift", "py", "rb", "go", "rs",  "ts",  "tsx", "jsx", "vue", "json"});
        add(KindArchive, {"zip", "rar", "7z", "tar", "gz", "dmg"});
        return m;
    }();
    return map;
}

qint64 detectFileType(const QString &fileName)
{
    if (fileName.isEmpty())
        return KindUnknown;
    return extensionTypeMap().value(lowerFileExtension(fileName), KindUnknown);
}

// A stored type of video, audio, image or document wins over the name: a node typed KindAudio and
// called "a.txt" counts as audio. For any other stored type the name decides.
qint64 dispatchKind(const AFFileNode &file)
{
    for (const qint64 preset : {KindVideo, KindAudio, KindImage, KindDocument}) {
        if (file.fileType() == preset)
            return preset;
    }
    return detectFileType(file.fileName());
}

QString fileKey(const AFFileNode &file)
{
    return file.fileID().isEmpty() ? file.fileName() : file.fileID();
}

ImagePages imagePages(const AFFileNodePtr &file, const AFFileNodeList &siblings)
{
    ImagePages pages;
    if (!file)
        return pages;
    for (const AFFileNodePtr &sibling : siblings) {
        if (!sibling || sibling->isDirectory())
            continue;
        if (AFFileNode::fileTypeForExtension(AFFileNode::extensionFromFileName(sibling->fileName()))
            == AFFileNode::KindImage)
            pages.files << sibling;
    }
    // Runs to the end, so among pages with the same identifier the last one gives the index.
    for (qsizetype i = 0; i < pages.files.size(); ++i) {
        if (pages.files.at(i)->fileID() == file->fileID())
            pages.index = i;
    }
    // Index 0 can mean the first page or no match, and contains() tells them apart. With pages a
    // and b and a file c outside them, the result is c alone at index 0.
    if (pages.files.isEmpty() || (pages.index == 0 && !pages.files.contains(file))) {
        pages.files = {file};
        pages.index = 0;
    }
    return pages;
}

// Not the same set as KindAudio in extensionTypeMap: "aiff" is only here and "ape" only there.
const QStringList &playlistExtensions()
{
    static const QStringList extensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"),
                                           QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"),
                                           QStringLiteral("wma"), QStringLiteral("aiff")};
    return extensions;
}

AFFileNodeList audioPlaylist(const AFFileNode &file, const AFFileNodeList &siblings)
{
    AFFileNodeList list;
    if (file.parentID().isEmpty() || siblings.isEmpty())
        return list;
    // Duplicates are recognised by node address, not by identifier or name.
    QSet<const AFFileNode *> seen;
    for (const AFFileNodePtr &sibling : siblings) {
        if (!sibling || sibling->isDirectory() || seen.contains(sibling.get()))
            continue;
        if (!playlistExtensions().contains(lowerFileExtension(sibling->fileName())))
            continue;
        seen.insert(sibling.get());
        list << sibling;
    }
    // A stable sort keeps names that compare equal, such as "01.mp3" and "1.mp3", in sibling
    // order.
    std::stable_sort(list.begin(), list.end(), [](const AFFileNodePtr &a, const AFFileNodePtr &b) {
        return compareNumeric(a->fileName(), b->fileName()) < 0;
    });
    return list;
}

// A caller at (100, 100) of 800 by 600 and a window of 400 by 300 give x = 100 + 800 + 20 = 920
// and y = 100 + 150 = 250. If the screen ends at 1200, 920 + 400 passes the edge and x becomes
// 1200 - 400 - 20 = 780.
QPoint placementBeside(const QRect &callerFrame, const QSize &size, const QRect &screenFrame)
{
    int x = callerFrame.x() + callerFrame.width() + 20;
    const int y = callerFrame.y() + int((callerFrame.height() - size.height()) * 0.5);
    // Computed from x and width because QRect::right() is one less than their sum.
    const int rightEdge = screenFrame.x() + screenFrame.width();
    if (x + size.width() > rightEdge)
        x = rightEdge - size.width() - 20;
    return {x, y};
}

} // namespace AFFileOpenRules
