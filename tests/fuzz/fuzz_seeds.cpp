// Writes one well-formed input of every kind the hostile-input fuzzer reads into the folder given.
#include "tests/fuzz/fuzz_kinds.h"

#include "model/AFFileNodeArchive.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "platform/url_session_p.h"
#include "transfer/AFTransferTask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cstdio>

namespace {

// Builds sample inputs and writes each to its own file in the corpus folder, led by the byte that
// tells the fuzzer which parser to run. main() prepares the shared values first, then encodes
// them, mostly with the program's own writers, and passes the bytes to write(). One JSON text
// serves four seeds: plain as a folder page and compressed in three framings. A file that cannot
// be opened does not stop the others, but makes the exit status 1.
QByteArray compress(const QByteArray &plain, int windowBits)
{
    z_stream z{};
    // windowBits also selects the framing: 16 + 15 = 31 writes gzip, 15 writes zlib and -15 writes
    // raw deflate without header or checksum.
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size a single Z_FINISH call can need, so one call to deflate
    // is enough and no loop is required.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer from that upper bound to the bytes really produced; otherwise the seed would
    // end in zero padding.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

bool write(const QString &folder, const QString &name, FuzzKind kind, const QByteArray &input)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The fuzzer takes this byte modulo Count, so a kind below Count maps to itself: GzipBody is
    // written as 2, and 2 % 10 is 2.
    file.write(QByteArray(1, char(kind)) + input);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts a folder that already exists.
    QDir().mkpath(folder);
    AFTransferTask::registerCodableClass();

    // Covers integer, real, boolean, string, date, data, array and dictionary values, plus an
    // empty array. The data needs its explicit length of 3, because it starts with a zero byte
    // that would otherwise end it.
    const QVariantMap preferences{{"AFMaxConcurrentDownloads", 3}, {"list", QVariantList{"a", 2.5, true}},
                                  {"when", QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)},
                                  {"data", QByteArray("\0\1\2", 3)}, {"nested", QVariantMap{{"k", QVariantList{}}}}};
    const QByteArray json = R"({"errno":0,"data":{"list":[{"cid":"1","pid":"0","n":"d","pc":"p1"},)"
                            R"({"fid":"2","cid":"1","n":"f.txt","s":12,"sha":"AB"}],"has_next_page":true,"root":{"fid":"1"}}})";
    auto task = AFTransferTask::downloadTask(QStringLiteral("f.txt"), QStringLiteral("https://127.0.0.1/f"),
                                             QStringLiteral("/tmp/f.txt"));
    platform::ResumeState resume;
    resume.request = platform::URLRequest(QUrl(QStringLiteral("https://127.0.0.1/file")));
    resume.partialFilePath = QStringLiteral("/tmp/partial");
    // Part of the way through, 1024 of 4096 bytes, as in an interrupted download.
    resume.bytesReceived = 1024;
    resume.expectedTotalBytes = 4096;
    resume.etag = QStringLiteral("\"e\"");

    bool ok = true;
    // The &= operator does not short-circuit, so later seeds are still written after one fails.
    ok &= write(folder, "plist-xml", FuzzKind::PropertyList,
                platform::dataFromPropertyList(preferences, platform::PropertyListFormat::XML).value_or(QByteArray()));
    ok &= write(folder, "plist-binary", FuzzKind::PropertyList,
                platform::dataFromPropertyList(preferences, platform::PropertyListFormat::Binary).value_or(QByteArray()));
    ok &= write(folder, "task-list", FuzzKind::KeyedArchive,
                platform::archivedData(QVariant(QVariantList{QVariant::fromValue(platform::CodablePtr(task))})));
    ok &= write(folder, "gzip", FuzzKind::GzipBody, compress(json, 16 + MAX_WBITS));
    ok &= write(folder, "zlib", FuzzKind::DeflateBody, compress(json, MAX_WBITS));
    ok &= write(folder, "raw-deflate", FuzzKind::DeflateBody, compress(json, -MAX_WBITS));
    ok &= write(folder, "resume", FuzzKind::ResumeData, platform::encodeResumeData(resume));
    // The fuzzer splits its input at zero bytes, so this becomes three header values. Starting
    // from a QByteArray makes every + append; adding '\0' to a bare literal would be pointer
    // arithmetic and lose the separator.
    ok &= write(folder, "cookies", FuzzKind::SetCookie,
                QByteArray("UID=1; Domain=example.co.uk; Path=/; Secure; HttpOnly; Max-Age=60") + '\0' +
                    "CID=2; Domain=co.uk" + '\0' + "SEID=3; Expires=Wed, 09 Jun 2100 10:18:14 GMT");
    ok &= write(folder, "folder-page", FuzzKind::FolderPage, json);
    const auto folderNode = AFFileNode::create(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("文件夹"), true);
    // A fixed time rather than the current one keeps this field the same on every run.
    folderNode->setModifyTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Folder 0 holds a folder and a file, and folder 1 has an empty list, so both shapes are
    // covered.
    const AFFileListMap lists{{QStringLiteral("0"), {folderNode, AFFileNode::create(QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("a.txt"))}},
                              {QStringLiteral("1"), {}}};
    ok &= write(folder, "file-cache", FuzzKind::FileCache, platform::archivedData(QVariant(AFArchivableFileLists(lists))));
    // One reply holds the fields of several reply types, since the fuzzer gives the same bytes to
    // the status, push, listing and submit readers.
    ok &= write(folder, "extract-listing", FuzzKind::ExtractReply,
                R"({"state":true,"data":{"paths":[{"file_name":"a.zip"},{"file_name":"docs"}],"extract_status":{"unzip_status":1,"progress":40},"unzip_status":1,"extract_id":7,"list":[{"file_name":"r.txt","ico":"txt","size":3,"file_category":1}]}})");
    // Mixes in forms on which the two readers could differ: escapes, 1.5e3 for 1500, -0, null, and
    // a bare 3 where a record belongs.
    ok &= write(folder, "listing-reply", FuzzKind::ListingReply,
                R"({"state":true,"data":[{"fid":"1","pid":"0","n":"a\u00e9\"","s":1.5e3,"fl":[{"id":"7"}],"labels":"1","t":"17"},)"
                R"({"cid":"2","n":"d","fc":"0","fl":[],"top":1},3,{"fid":-0,"u":"x","ico":null}],"count":2})");
    return ok ? 0 : 1;
}
