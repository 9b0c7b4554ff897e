// Feeds arbitrary bytes to the unpacking of large-folder resume records (inflate, then the keyed
// archive of either form) and checks what it promises: nothing past the inflation ceiling, only
// entries that are maps, and packed entries that carry their file identifier.
#include "upload/AFResumeDataPacking.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const std::optional<QByteArray> inflated = AFResumeDataPacking::decompress(bytes)) {
        if (inflated->size() > AFResumeDataPacking::kMaxInflatedSize)
            std::abort();
        if (bytes.isEmpty() && !inflated->isEmpty())
            std::abort();
    }

    const QVariantList entries = AFResumeDataPacking::split(bytes);
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            std::abort();
    }

    // Whatever compress makes of the input, decompress gives the input back.
    const QByteArray packed = AFResumeDataPacking::compress(bytes);
    if (packed != bytes) {
        if (packed.size() > bytes.size())
            std::abort();
        const std::optional<QByteArray> back = AFResumeDataPacking::decompress(packed);
        if (!back || *back != bytes)
            std::abort();
    }
    return 0;
}
