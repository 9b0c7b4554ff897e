/*
 * Builds a small drive with generated documents, pictures, sound and video, or brings back the one
 * saved on disk, and writes it out again when it has changed. Opening sets up the family and the
 * labels first, then either restores the saved tree or seeds and saves a new one, and only then
 * adds the media lists, which look up files in that tree. Saving compares the current JSON with
 * the text remembered in the service's shared state, so repeated saves without a change leave the
 * disk alone. The media bytes are computed here, so no sample files are needed.
 */
#include "tools/standin/demo_drive.h"

#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_labels.h"
#include "tools/standin/endpoints_listen.h"
#include "tools/standin/endpoints_watch.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/png_image.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace standin {

namespace {

// Keys into the service's shared values, under which the JSON last read or written is remembered
// for comparison.
const char kSavedDriveKey[] = "demoDrive.savedJson";
const char kSavedSessionsKey[] = "demoDrive.savedSessions";

// ---- the contents of the seed ------------------------------------------------------------------

// Little-endian writers for the RIFF files below.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}
// `id` must have at least four characters. The length field leaves out the padding byte that keeps
// the next chunk on an even offset: a 3-byte body records length 3 but takes up 12 bytes in all.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray out(id, 4);
    put32(out, quint32(body.size()));
    out += body;
    if (body.size() % 2)
        out.append('\0');
    return out;
}
// The list type is part of the body, so the length written by chunk() counts its four bytes too.
QByteArray list(const char *type, const QByteArray &body)
{
    return chunk("LIST", QByteArray(type, 4) + body);
}

// Three seconds of a falling three-note chime, 16-bit mono PCM at 22050 Hz.
QByteArray chimeWav()
{
    constexpr int rate = 22050;
    constexpr int seconds = 3;
    QByteArray samples;
    const double notes[] = {880.0, 659.25, 523.25};
    for (int i = 0; i < rate * seconds; ++i) {
        const double t = double(i) / rate;
        // Time within the current second: the decay starts afresh with each note, while i / rate
        // moves to the next note every 22050 samples. The factor 0.5 below keeps the samples well
        // inside the 16-bit range.
        const double local = std::fmod(t, 1.0);
        const double value = std::sin(2 * M_PI * notes[i / rate] * t) * std::exp(-3.0 * local) * 0.5;
        put16(samples, quint16(qint16(value * 32767)));
    }
    QByteArray format;
    put16(format, 1); // PCM
    put16(format, 1); // mono
    put32(format, rate);
    // Bytes per second: 22050 samples of 2 bytes are 44100. The next two fields, bytes per sample
    // frame and bits per sample, have to agree with it.
    put32(format, rate * 2);
    put16(format, 2);
    put16(format, 16);
    const QByteArray body = QByteArray("WAVE") + chunk("fmt ", format) + chunk("data", samples);
    return chunk("RIFF", body);
}

// Four seconds of uncompressed 160x120 video at 10 frames a second: a bar sweeping over a gradient.
QByteArray sweepAvi()
{
    constexpr int width = 160, height = 120, fps = 10, frames = 40;
    constexpr int frameBytes = width * height * 3;
    // Starts with the list type so that movi.size() is already the offset the index wants, counted
    // from the "movi" word: 4 for the first frame and 57612 for the second, after one 8-byte chunk
    // header and 57600 bytes of pixels.
    QByteArray movi("movi", 4);
    QByteArray index;
    for (int f = 0; f < frames; ++f) {
        QByteArray pixels(frameBytes, Qt::Uninitialized);
        // Moves 4 pixels a frame, from 0 up to 156 in frame 39, where the bar is cut off by the
        // right edge.
        const int bar = f * width / frames;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Bitmap rows have to fill a multiple of four bytes; 160 pixels make 480, so rows
                // follow each other without padding. Another width might need some.
                char *p = pixels.data() + (y * width + x) * 3; // bottom-up BGR
                const bool onBar = x >= bar && x < bar + 12;
                // The gradient stays within a byte: at most 239 here for y = 119, and 139 in the
                // next channel for x = 159.
                p[0] = char(onBar ? 255 : 120 + y);
                p[1] = char(onBar ? 255 : 60 + x / 2);
                p[2] = char(onBar ? 255 : 40);
            }
        }
        QByteArray entry("00db", 4);
        put32(entry, 0x10); // a key frame
        // Must be read before the frame is appended below, as the entry points at the start of the
        // frame's chunk.
        put32(entry, quint32(movi.size()));
        put32(entry, frameBytes);
        index += entry;
        movi += chunk("00db", pixels);
    }
    QByteArray avih;
    // Microseconds per frame, 100000 at 10 frames a second. This header and the stream header
    // below both state timing, frame count and frame size, so they are derived from the same
    // constants.
    put32(avih, 1000000 / fps);
    put32(avih, frameBytes * fps);
    put32(avih, 0);
    put32(avih, 0x10); // has an index
    put32(avih, frames);
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, frameBytes);
    put32(avih, width);
    put32(avih, height);
    avih += QByteArray(16, '\0');
    // Two four-character codes in one literal: the stream type "vids" and the handler "DIB " with
    // its trailing space, hence the explicit length of 8.
    QByteArray strh("vidsDIB ", 8);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put32(strh, 0);
    put32(strh, 1);   // scale
    put32(strh, fps); // rate
    put32(strh, 0);
    put32(strh, frames);
    put32(strh, frameBytes);
    put32(strh, 0xFFFFFFFF);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, width);
    put16(strh, height);
    QByteArray strf;
    // The size of the bitmap header itself, counting the 16 zero bytes appended at the end. The
    // positive height that follows is what declares the rows to be stored bottom-up.
    put32(strf, 40);
    put32(strf, width);
    put32(strf, height);
    put16(strf, 1);
    put16(strf, 24);
    put32(strf, 0);
    put32(strf, frameBytes);
    strf += QByteArray(16, '\0');
    const QByteArray header = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    // movi already carries its list type, so it goes through chunk(); list() would put a second
    // type in front. The index comes after the frames it points into.
    return chunk("RIFF", QByteArray("AVI ", 4) + header + chunk("LIST", movi) + chunk("idx1", index));
}

// A one-page PDF with a line of text.
QByteArray notePdf(const QByteArray &line)
{
    // The text goes into a PDF string literal as it is, so a caller must not pass unbalanced
    // parentheses or backslashes, which have a meaning there.
    const QByteArray stream = "BT /F1 18 Tf 72 720 Td (" + line + ") Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    // The byte position of each object, noted just before it is written, because the
    // cross-reference table finds objects by their offset from the start of the file.
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table counts the free entry 0 as well, so five objects give a size of 6. A PDF reader
    // relies on entries of exactly 20 bytes, which is why offsets are padded to ten digits and
    // each line ends in a space and a newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool seed(VexoService &service, const QStringList &labelIDs, QString *error)
{
    // The download host must already be connected to the tree, since without one it adds no files.
    // Folders come first because their ids are the parents of what follows, and only the large
    // file's failure makes this return false.
    const auto tree = RemoteTree::of(service);
    const auto host = DownloadHost::of(service);
    const QString documents = tree->addFolder(QStringLiteral("0"), QStringLiteral("文档"));
    const QString pictures = tree->addFolder(QStringLiteral("0"), QStringLiteral("图片"));
    const QString media = tree->addFolder(QStringLiteral("0"), QStringLiteral("音乐与视频"));
    const QString large = tree->addFolder(QStringLiteral("0"), QStringLiteral("大文件"));
    const QString trip = tree->addFolder(pictures, QStringLiteral("2024 夏天 旅行 照片"));

    const QString welcome = host->addFileWithContent(
        QStringLiteral("0"), QStringLiteral("欢迎使用.txt"),
        QStringLiteral("欢迎使用 Halvern。\n这是本机演示服务里的网盘：文件夹、图片、文档、音乐、视频和一个大文件，"
                       "回收站里还有一个删除过的文件。\n")
            .toUtf8());
    const QString report = host->addFileWithContent(documents, QStringLiteral("季度 报告 草稿.pdf"),
                                                    notePdf("Quarterly report - draft"));
    host->addFileWithContent(documents, QStringLiteral("会议纪要.txt"),
                             QStringLiteral("会议纪要\n1. 确认下季度计划\n2. 整理网盘里的共享资料\n").toUtf8());
    const QString picture = host->addFileWithContent(pictures, QStringLiteral("风景.png"),
                                                     makePngImage(QByteArrayLiteral("landscape"), 320, 200));
    for (int i = 1; i <= 3; ++i) {
        host->addFileWithContent(trip, QStringLiteral("海边 %1.png").arg(i),
                                 makePngImage(QByteArrayLiteral("beach-") + QByteArray::number(i), 240, 160));
    }
    host->addFileWithContent(media, QStringLiteral("提示音.wav"), chimeWav());
    const QString video = host->addFileWithContent(media, QStringLiteral("演示 视频.avi"), sweepAvi());
    // The tree does not work out playing time from the bytes: 4 seconds is 40 frames at 10 a
    // second, and has to follow sweepAvi() if that changes.
    tree->update(video, [](RemoteEntry &e) { e.playLength = 4; });
    // An empty id is how the host reports that the file could not be made.
    if (host->addSparseFile(large, QStringLiteral("系统镜像.iso"), DemoDrive::kLargeFileSize, 7).isEmpty()) {
        *error = QStringLiteral("could not write the large file of the demo drive");
        return false;
    }
    // Starred: one in the root, which the "星标文件" view of the root lists, and one in a folder.
    tree->update(welcome, [](RemoteEntry &e) { e.starred = true; });
    tree->update(report, [](RemoteEntry &e) { e.starred = true; });
    if (!labelIDs.isEmpty()) {
        tree->update(report, [&](RemoteEntry &e) { e.labels = {labelIDs.first()}; });
        // The second label, or the first one again when only one was passed.
        tree->update(picture, [&](RemoteEntry &e) { e.labels = {labelIDs.value(1, labelIDs.first())}; });
    }
    const QString old = host->addFileWithContent(documents, QStringLiteral("旧的 草稿.txt"),
                                                 QStringLiteral("上一版草稿，已删除。\n").toUtf8());
    tree->recycle(old);
    return true;
}

QByteArray driveJson(VexoService &service)
{
    // The text is compared as a whole to detect changes, so the formatting here must stay the same
    // for saving and remembering.
    return QJsonDocument(RemoteTree::of(service)->snapshot()).toJson(QJsonDocument::Indented);
}

void remember(VexoService &service, const QByteArray &json, const char *key = kSavedDriveKey)
{
    // The service's mutex is taken here and in unchanged(), and it is not recursive, so a caller
    // must not hold it already.
    std::lock_guard lock(service.state().mutex);
    service.state().values[QString::fromLatin1(key)] = json;
}

bool unchanged(VexoService &service, const QByteArray &json, const char *key)
{
    std::lock_guard lock(service.state().mutex);
    const auto it = service.state().values.find(QString::fromLatin1(key));
    // Nothing remembered counts as changed, so the first save of a run without a loaded file does
    // write.
    return it != service.state().values.end() && it->second.toByteArray() == json;
}

// The login sessions of the run, beside the drive (readable by the user only): an automatic login
// at the next start finds its session again.
QString savedSessionsPath(VexoService &service)
{
    return service.state().dataFolder + QStringLiteral("/sessions.json");
}

void restoreSessions(VexoService &service)
{
    QFile saved(savedSessionsPath(service));
    // A missing file, or one that holds no JSON object, is no error: the run simply starts without
    // earlier sessions.
    if (!saved.open(QIODevice::ReadOnly))
        return;
    const QByteArray json = saved.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return;
    authStandin(service).restoreSessions(document.object());
    // Remembers the restored sessions rendered anew, in the same compact form saveSessions()
    // compares, instead of the file's own text.
    remember(service, QJsonDocument(authStandin(service).sessionsJson()).toJson(QJsonDocument::Compact), kSavedSessionsKey);
}

void saveSessions(VexoService &service)
{
    const QByteArray json = QJsonDocument(authStandin(service).sessionsJson()).toJson(QJsonDocument::Compact);
    if (unchanged(service, json, kSavedSessionsKey))
        return;
    QSaveFile file(savedSessionsPath(service));
    // The permissions are narrowed before any byte is written, so the sessions are not readable by
    // others in between. QSaveFile replaces the old file only on commit; after an early return the
    // old one stays and, as nothing is remembered, the next save tries again.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(json) != json.size() || !file.commit())
        return;
    remember(service, json, kSavedSessionsKey);
}

// The family the demo user belongs to: a member who shares a photo folder and a video with it.
// Kept in memory only, so made again on every start; the video plays, with bytes of the same kind
// as the demo user's own video.
void addDemoFamily(VexoService &service)
{
    // Works on the member's own tree and not on the demo user's, so nothing made here ends up in
    // the saved drive.
    FamilyShareStandin &family = familyShareStandin(service);
    const QString member = QStringLiteral("2002");
    const auto drive = family.addMember(member, QStringLiteral("小明"));
    const QString album = drive->addFolder(QStringLiteral("0"), QStringLiteral("家庭 相册"));
    for (int i = 1; i <= 3; ++i)
        drive->addFile(album, QStringLiteral("全家福 %1.jpg").arg(i), 180 * 1024 + i);
    const QByteArray movie = sweepAvi();
    // The size and the SHA-1 come from the same bytes the host receives below; the host builds its
    // ETag from these two fields, so they should describe what it sends.
    const QString video = drive->addFile(QStringLiteral("0"), QStringLiteral("生日 聚会.mp4"), movie.size(),
                                         QString::fromLatin1(QCryptographicHash::hash(movie, QCryptographicHash::Sha1).toHex().toUpper()));
    drive->update(video, [](RemoteEntry &e) { e.playLength = 4; });
    DownloadHost::of(service)->putMemberContent(member, video, movie);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    family.shareItem(member, album, now - 3 * 86400);
    family.shareItem(member, video, now - 5 * 3600);
}

// A listen list and a video collection of the demo user over the media folder's files, for the
// "我听" and "我看" pages. Kept in memory only, like the family; a file the user has since
// deleted or renamed is left out.
void addDemoMediaLists(VexoService &service)
{
    const auto tree = RemoteTree::of(service);
    // Both lists depend on this folder under its seeded name; without it neither is made.
    const auto media = tree->childNamed(QStringLiteral("0"), QStringLiteral("音乐与视频"), true);
    if (!media)
        return;
    const QString userID = AuthStandin::demoUser().userID;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (const auto chime = tree->childNamed(*media, QStringLiteral("提示音.wav"), false)) {
        ListenCollection list;
        list.title = QStringLiteral("演示 听单");
        list.fileIDs = {*chime};
        list.addedTime = now - 2 * 86400;
        list.artist = QStringLiteral("Halvern");
        // Seconds, matching the length of the sound chimeWav() makes.
        list.duration = 3;
        listenStandin(service).addList(userID, list);
    }
    if (const auto video = tree->childNamed(*media, QStringLiteral("演示 视频.avi"), false)) {
        WatchCollection collection;
        collection.title = QStringLiteral("演示 合集");
        collection.description = QStringLiteral("本机演示服务里的视频");
        collection.fileIDs = {*video};
        collection.addedTime = now - 86400;
        watchStandin(service).addCollection(userID, collection);
    }
}

} // namespace

QString DemoDrive::savedDrivePath(VexoService &service)
{
    return service.state().dataFolder + QStringLiteral("/drive.json");
}

bool DemoDrive::open(VexoService &service, QString *error)
{
    // Runs before the branch below because family and labels are needed whether the drive is
    // restored or seeded; seed() takes the label ids made here.
    addDemoFamily(service);
    LabelStandin &labels = labelStandin(service);
    const QStringList labelIDs = {labels.addLabel(QStringLiteral("重要"), QStringLiteral("#E5484D")),
                                  labels.addLabel(QStringLiteral("旅行"), QStringLiteral("#30A46C"))};
    QFile saved(savedDrivePath(service));
    // Only a missing file leads to seeding. One that exists but cannot be read or restored is an
    // error, because seeding ends in a save that would replace it.
    if (saved.exists()) {
        if (!saved.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(saved.fileName());
            return false;
        }
        const QByteArray json = saved.readAll();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (!document.isObject() || !RemoteTree::of(service)->restore(document.object())) {
            *error = QStringLiteral("%1 is not a saved drive (start with a new seed to replace it)").arg(saved.fileName());
            return false;
        }
        // Remembers the restored tree as driveJson() renders it, so a file with other spacing does
        // not count as a change at the next save.
        remember(service, driveJson(service));
        // The shares of the user's own folders live in the family's list, in memory: made again
        // from the folders the saved drive marks shared, with the time each was shared.
        const QString userID = AuthStandin::demoUser().userID;
        for (const RemoteEntry &entry : RemoteTree::of(service)->descendants(QStringLiteral("0"), true)) {
            // Recycled folders are not shared again. A folder without a recorded share time falls
            // back to its modification time.
            if (entry.isDirectory && entry.familyShared && !entry.recycled)
                familyShareStandin(service).shareItem(userID, entry.id, entry.familyShareTime > 0 ? entry.familyShareTime : entry.modifyTime);
        }
        addDemoMediaLists(service);
        restoreSessions(service);
        return true;
    }
    if (!seed(service, labelIDs, error))
        return false;
    // Writes the new drive at once, so the next start finds it instead of seeding again. Earlier
    // sessions are not restored on this path; this call writes the current ones.
    save(service);
    addDemoMediaLists(service);
    return true;
}

void DemoDrive::save(VexoService &service)
{
    // Comes before the comparison below, so that a login is kept even when the drive itself has
    // not changed.
    saveSessions(service);
    const QByteArray json = driveJson(service);
    if (unchanged(service, json, kSavedDriveKey))
        return;
    QSaveFile file(savedDrivePath(service));
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return;
    // Reached only after the commit; remembering earlier would make a failed write look saved and
    // keep later calls from trying again.
    remember(service, json);
}

} // namespace standin
