// Feeds arbitrary bytes to the object-storage client's reply readers (error documents, initiation
// results, part lists, completion results) and checks what they promise about their results.
#include "upload/AFOSSClient_p.h"

#include <cstdint>
#include <cstdlib>

// A broken promise aborts, which the fuzzer records as a crash; input that the readers merely
// reject is a normal return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));

    const afoss::ErrorReply reply = afoss::parseErrorReply(body);
    if (reply.code.size() > 256 || reply.requestId.size() > 256 || reply.message.size() > 4096)
        std::abort();
    // The status comes back negated, 403 as -403, and the description must have text even when the
    // body holds nothing readable.
    const platform::Error error = afoss::serverError(403, body);
    if (error.code != -403 || error.domain != AFOSSServerErrorDomain || error.localizedDescription.isEmpty())
        std::abort();
    // A missing key reads as an empty string, so this also holds for a body without an error code.
    if (error.userInfo.value(AFOSSErrorCodeKey).toString() != reply.code)
        std::abort();

    // Finding no identifier is a valid result; returning an empty one is not.
    if (const std::optional<QString> uploadId = afoss::parseUploadId(body); uploadId && (uploadId->isEmpty() || uploadId->size() > 1024))
        std::abort();

    if (const std::optional<afoss::PartsPage> page = afoss::parsePartsPage(body)) {
        if (page->parts.size() > 10000)
            std::abort();
        for (const AFOSSPart &part : page->parts) {
            if (part.partNumber < 1 || part.partNumber > 10000 || part.eTag.isEmpty())
                std::abort();
        }
    }
    // Surrounding quotes must have been stripped. The size test lets a lone quote character
    // through, since it both starts and ends with a quote without being a pair.
    const AFOSSClient::CompleteResult result = afoss::parseCompleteResult(body);
    if (result.eTag.startsWith(QLatin1Char('"')) && result.eTag.endsWith(QLatin1Char('"')) && result.eTag.size() >= 2)
        std::abort();
    return 0;
}
