// Every parser that reads what a server or a state file hands over: whatever the bytes, it must
// answer (with a value or a refusal) without crashing, hanging, reading out of bounds or growing
// past its limits.
#include "tests/fuzz/fuzz_kinds.h"

#include "files/AFFileOperationManager.h"
#include "files/AFFileServiceImpl.h"
#include "offline/extract/AFCloudExtractRequests.h"
#include "platform/content_decoding.h"
#include "platform/cookie_store.h"
#include "platform/keyed_archive.h"
#include "platform/property_list.h"
#include "platform/url_session.h"
#include "transfer/AFTransferTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kDecodeLimit = 1024 * 1024;

void fuzzPropertyList(const QByteArray &input)
{
    platform::PropertyListFormat format{};
    const auto value = platform::propertyListFromData(input, &format);
    if (value)
        platform::dataFromPropertyList(*value, format); // what was read can be written again, or refused
}

void fuzzKeyedArchive(const QByteArray &input)
{
    static const QStringList allowed = {
        QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("AFTransferTask"),
        QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary"), QStringLiteral("NSString"),
        QStringLiteral("NSNumber"), QStringLiteral("NSDate"), QStringLiteral("NSData"), QStringLiteral("NSMutableData"),
    };
    std::optional<platform::Error> error;
    const QVariant root = platform::unarchivedValue(input, allowed, &error);
    if (error && root.isValid())
        std::abort(); // a refusal carries no value
}

void fuzzEncodedBody(const QByteArray &input, const QString &encoding)
{
    auto decoder = platform::ContentDecoder::create(encoding);
    decoder->setOutputLimit(kDecodeLimit);
    QByteArray out;
    // In uneven pieces, as a reply arrives.
    qsizetype at = 0;
    for (qsizetype piece = 1; at < input.size(); piece = piece * 3 + 1) {
        if (!decoder->feed(input.mid(at, piece), &out))
            break;
        at += piece;
    }
    decoder->finish();
    if (out.size() > kDecodeLimit + 64 * 1024 || decoder->decodedBytes() > kDecodeLimit + 64 * 1024)
        std::abort();
}

void fuzzResumeData(const QByteArray &input)
{
    if (const auto info = platform::parseDownloadResumeData(input)) {
        if (info->bytesReceived < 0)
            std::abort();
    }
}

void fuzzSetCookie(const QByteArray &input)
{
    const QUrl url(QStringLiteral("https://www.example.co.uk/a/b"));
    for (const platform::HTTPCookie &cookie : platform::HTTPCookie::cookiesFromSetCookieHeaders(input.split('\0'), url)) {
        // Whatever the header said, a cookie is kept only for the host it came from or a domain above it.
        const QString bare = cookie.domain.startsWith(QLatin1Char('.')) ? cookie.domain.mid(1) : cookie.domain;
        if (cookie.name.isEmpty() || bare.isEmpty() || !(url.host() == bare || url.host().endsWith(QLatin1Char('.') + bare)))
            std::abort();
    }
}

void fuzzFolderPage(const QByteArray &input)
{
    for (const char *type : {"directories", "files"}) {
        bool more = false;
        QString root;
        platform::OptionalError error;
        const auto nodes = AFFileOperationManager::parseFolderPageResponseData(input, QString::fromLatin1(type), 1, &more,
                                                                               &root, &error);
        if (!nodes && !error)
            std::abort(); // a failure always says why
        if (nodes)
            AFFileOperationManager::totalFileSize(*nodes);
        AFFileOperationManager::parseFolderResponseData(input, QString::fromLatin1(type), &error);
    }
}

void fuzzFileCache(const QByteArray &input)
{
    QString failure;
    const auto lists = AFFileServiceImpl::decodeFileCache(input, &failure);
    if (lists && !failure.isEmpty())
        std::abort(); // a refusal carries no lists
    if (lists) {
        for (const auto &list : *lists) {
            for (const auto &node : list) {
                if (!node)
                    std::abort(); // only records are kept
            }
        }
    }
}

void fuzzExtractReply(const QByteArray &input)
{
    // A refusal or an unreadable body reads as failed extraction with no progress; a listing keeps
    // only records.
    for (const auto &status : {AFExtractReplies::readStatus(input), AFExtractReplies::readPush(input)}) {
        if (status.error && (status.status != 2 || status.progress != 0 || status.error->domain != AFCloudExtractErrorDomain))
            std::abort();
    }
    const auto listing = AFExtractReplies::readListing(input);
    if (listing.error && !listing.entries.isEmpty())
        std::abort();
    for (const auto &entry : listing.entries) {
        if (!entry || !entry->fullPath.endsWith(entry->fileName))
            std::abort();
    }
    const auto verdict = AFExtractReplies::readSubmit(input);
    if (verdict.success == verdict.error.has_value())
        std::abort();
}

// Two records read from the same entry: whatever the bytes, they must agree on every field. A time
// the entry does not give is "now", taken at two moments.
bool sameRecord(const AFFileNode &a, const AFFileNode &b)
{
    const auto sameText = [](const QString &x, const QString &y) { return x == y && x.isNull() == y.isNull(); };
    const auto sameTime = [](const QDateTime &x, const QDateTime &y) { return qAbs(x.msecsTo(y)) < 60 * 1000; };
    return sameText(a.fileID(), b.fileID()) && sameText(a.parentID(), b.parentID()) && sameText(a.fileName(), b.fileName())
           && a.fileSize() == b.fileSize() && a.fileType() == b.fileType() && a.isDirectory() == b.isDirectory()
           && sameText(a.fileExtension(), b.fileExtension()) && sameText(a.sha1(), b.sha1())
           && sameText(a.pickCode(), b.pickCode()) && sameTime(a.createTime(), b.createTime())
           && sameTime(a.modifyTime(), b.modifyTime()) && sameText(a.thumbnailURL(), b.thumbnailURL())
           && sameText(a.downloadURL(), b.downloadURL()) && a.isStarred() == b.isStarred() && a.isHidden() == b.isHidden()
           && a.fvs() == b.fvs() && a.labelIDs() == b.labelIDs() && a.labelNames() == b.labelNames()
           && a.hasRemarks() == b.hasRemarks() && a.canPlay() == b.canPlay() && a.duration() == b.duration()
           && a.videoType() == b.videoType() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight()
           && a.rating() == b.rating() && a.fileInfo()->isTop() == b.fileInfo()->isTop();
}

void fuzzListingReply(const QByteArray &input)
{
    // Any bytes: records or a refusal, within the bytes. A reply that the document accepts gives,
    // unless refused, the records of its parsed array.
    const std::optional<AFFileNodeList> fromBytes = AFFileNode::fileNodesWithReply(input, 0);
    const QJsonDocument document = QJsonDocument::fromJson(input);
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!fromBytes || !document.isObject() || !data.isArray())
        return;
    const AFFileNodeList fromArray = AFFileNode::fileNodesWithArray(data.toArray());
    if (fromArray.size() != fromBytes->size())
        std::abort();
    for (qsizetype i = 0; i < fromArray.size(); ++i) {
        if (!sameRecord(*fromBytes->at(i), *fromArray.at(i)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The parsers log what they refuse; a fuzzer run would drown in it.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    AFTransferTask::registerCodableClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4 * 1024 * 1024)
        return 0;
    const auto kind = FuzzKind(data[0] % static_cast<unsigned char>(FuzzKind::Count));
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (kind) {
    case FuzzKind::PropertyList: fuzzPropertyList(input); break;
    case FuzzKind::KeyedArchive: fuzzKeyedArchive(input); break;
    case FuzzKind::GzipBody: fuzzEncodedBody(input, QStringLiteral("gzip")); break;
    case FuzzKind::DeflateBody: fuzzEncodedBody(input, QStringLiteral("deflate")); break;
    case FuzzKind::ResumeData: fuzzResumeData(input); break;
    case FuzzKind::SetCookie: fuzzSetCookie(input); break;
    case FuzzKind::FolderPage: fuzzFolderPage(input); break;
    case FuzzKind::FileCache: fuzzFileCache(input); break;
    case FuzzKind::ExtractReply: fuzzExtractReply(input); break;
    case FuzzKind::ListingReply: fuzzListingReply(input); break;
    case FuzzKind::Count: break;
    }
    return 0;
}
