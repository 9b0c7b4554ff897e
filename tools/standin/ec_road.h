#pragma once

// The encoded road's POST bodies, as the stand-in's hosts read them.

#include "tools/standin/codec.h"

#include <httplib.h>

#include <QByteArray>

#include <optional>
#include <string>

namespace standin {

// The body of a POST: as sent, or EC-decoded when the client encoded it (k_ec in the address),
// and then only when the token matches what was encoded. `encoded`, when given, says which.
inline std::optional<QByteArray> ecPostBody(const httplib::Request &request, bool *encoded = nullptr)
{
    const std::string token = request.has_param("k_ec") ? request.get_param_value("k_ec") : std::string();
    if (encoded)
        *encoded = !token.empty();
    if (token.empty())
        return QByteArray::fromStdString(request.body);
    const std::optional<std::string> plain = codec::ecDecode(request.body);
    if (!plain || codec::ecToken(*plain) != token)
        return std::nullopt;
    return QByteArray::fromStdString(*plain);
}

} // namespace standin
