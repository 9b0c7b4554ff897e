#pragma once

// The stand-in encoding library's codecs, shared by the stand-in libecvexo (tools/ecvexo) and the
// stand-in service, so that both ends speak the same encoding. Deliberately simple and
// reversible; it protects nothing and exists only so that the client's encoded road can be run
// and tested. Plain C++ without Qt: the shared library links nothing else.
//
// EC codec:  "ECV1" + 4-byte big-endian plain length + plain bytes XOR a position keystream.
//            Its token is "ec1" + 16 hex digits of the 64-bit FNV-1a hash of the plain bytes.
// M codec:   text: "m1:" + lower-case hex of the plain bytes XOR the key's bytes (the key must
//            not be empty).
// Upload token: "ut1-" + 16 hex digits of the FNV-1a hash over every argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin::codec {

std::string ecEncode(std::string_view plain);
// The plain length an EC text announces, or -1 when it is not one of ours (bad magic, or a length
// that does not match the bytes that follow).
std::int64_t ecDecodedLength(std::string_view encoded);
std::optional<std::string> ecDecode(std::string_view encoded);
std::string ecToken(std::string_view plain);

std::optional<std::string> mEncode(std::string_view plain, std::string_view key);
std::optional<std::string> mDecode(std::string_view text, std::string_view key);

std::string uploadToken(std::uint32_t uid, std::uint64_t timestamp, std::int64_t fileSize, std::string_view sha1,
                        std::string_view preId, std::string_view appVersion);

} // namespace standin::codec
