#pragma once

#include <QString>

namespace afupload {

// A bucket name as the object store's naming rule has it: one DNS label of 3 to 63 characters,
// lower-case ASCII letters, digits and "-", with neither end a "-". Anything else could name
// another host once it stands before the endpoint.
inline bool isBucketName(const QString &name)
{
    const qsizetype length = name.size();
    if (length < 3 || length > 63)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && (c != u'-' || i == 0 || i == length - 1))
            return false;
    }
    return true;
}

} // namespace afupload
