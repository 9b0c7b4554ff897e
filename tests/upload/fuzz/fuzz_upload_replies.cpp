// Feeds arbitrary bytes to the init-upload reply reader (first byte even) or to the UploadId
// extractor (first byte odd), and checks what they promise about their results.
#include "upload/AFInitUploadReply.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFVexoUploadAPI.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

// The first byte only selects the reader and is not part of the payload, so a one-byte input tests
// an empty payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const std::optional<AFInitUploadReply> reply = AFInitUploadReply::parse(payload);
        if (!reply)
            return 0;
        // The same reply is judged as the answer to a first request and to a second check.
        for (const bool secondCheck : {false, true}) {
            const AFInitUploadReply::Outcome outcome = reply->outcome(secondCheck);
            // A second check may be asked for only in the first round, with the matching status
            // and a non-empty signCheck; otherwise the exchange could ask for one again and again.
            if (outcome == AFInitUploadReply::Outcome::SecondCheck
                && (secondCheck || reply->statusCode != AFInitUploadStatusCodeSecondCheck || reply->signCheck.isEmpty()))
                std::abort();
            // Comparing the two truth values checks both directions: the accepted status must give
            // Accepted, and no other status may.
            if ((outcome == AFInitUploadReply::Outcome::Accepted) != (reply->statusCode == AFInitUploadStatusCodeAccepted))
                std::abort();
            if (outcome == AFInitUploadReply::Outcome::Refused && reply->refusalMessage(secondCheck).isEmpty())
                std::abort();
        }
        (void)reply->errorCode();
        // The payload is parsed afresh here, apart from the reply reader; anything but a JSON
        // object becomes an empty map.
        const QVariantMap parameters = AFInitUploadReply::uploadParameters(
            QJsonDocument::fromJson(payload).object().toVariantMap(), QStringLiteral("SHA"), QStringLiteral("name"));
        // An instant upload has exactly its three keys.
        if (parameters.contains(QStringLiteral("quickUpload")) && parameters.size() != 3)
            std::abort();
        return 0;
    }
    // Invalid UTF-8 turns into replacement characters, so the extractor gets a valid string for
    // any bytes.
    const std::optional<QString> uploadId = AFVexoUploadAPI::extractUploadIdFromOSSResponse(QString::fromUtf8(payload));
    if (uploadId && uploadId->isEmpty())
        std::abort();
    return 0;
}
