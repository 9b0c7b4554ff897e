/*
 * Decodes a gzip or deflate body piece by piece with zlib. The first feed() with enough bytes
 * picks the format and sets up zlib; from then on inflateChunk() appends decoded bytes to the
 * caller's buffer. A failure is kept in the decoder, so later calls to feed() and finish() report
 * it too. The caller ends with finish(), since feed() alone cannot tell a stream cut short from
 * one that is still arriving.
 */
#include "platform/content_decoding.h"

#include <zlib.h>

#include <cstring>

namespace platform {

namespace {

constexpr qsizetype kOutputChunk = 64 * 1024;

} // namespace

struct ContentDecoder::Stream {
    z_stream z{};
    // Set only after inflateInit2() succeeds, so that inflateEnd() is not run on a stream that was
    // never set up.
    bool initialised = false;
    ~Stream()
    {
        if (initialised)
            inflateEnd(&z);
    }
};

QByteArray ContentDecoder::acceptedEncodings() { return QByteArrayLiteral("gzip, deflate"); }

ContentDecoder::Support ContentDecoder::supportOf(const QString &contentEncoding)
{
    const QString encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == QLatin1String("identity"))
        return Support::Identity;
    if (encoding == QLatin1String("gzip") || encoding == QLatin1String("x-gzip") || encoding == QLatin1String("deflate"))
        return Support::Decodable;
    return Support::Unsupported;
}

std::unique_ptr<ContentDecoder> ContentDecoder::create(const QString &contentEncoding)
{
    if (supportOf(contentEncoding) != Support::Decodable)
        return nullptr;
    const QString encoding = contentEncoding.trimmed().toLower();
    return std::unique_ptr<ContentDecoder>(new ContentDecoder(encoding != QLatin1String("deflate")));
}

ContentDecoder::ContentDecoder(bool gzip) : m_stream(std::make_unique<Stream>()), m_gzip(gzip) {}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::feed(const QByteArray &input, QByteArray *output)
{
    if (m_failed)
        return false;
    if (input.isEmpty())
        return true;
    m_sawInput = true;
    // Empty input has already returned above, so it is still accepted after the end; one further
    // byte is a failure.
    if (m_ended) {
        m_failed = true;
        m_error = QStringLiteral("data after the end of the compressed stream");
        return false;
    }
    if (!m_started) {
        if (!m_gzip) {
            // "deflate" is meant to be a zlib stream, but raw deflate data is common: tell them
            // apart by the two-byte zlib header.
            m_firstBytes += input;
            if (m_firstBytes.size() < 2)
                return true;
            const auto b0 = quint8(m_firstBytes[0]);
            const auto b1 = quint8(m_firstBytes[1]);
            // A zlib header has 8 in the low four bits, at most 7 in the high four, and a 16-bit
            // value divisible by 31. For 0x78 0x9C that value is 30876 = 31 * 996, so the stream
            // is taken as zlib.
            m_rawDeflate = !((b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0);
        }
        // 16 + MAX_WBITS: gzip only; -MAX_WBITS: raw deflate; MAX_WBITS: zlib.
        const int windowBits = m_gzip ? 16 + MAX_WBITS : (m_rawDeflate ? -MAX_WBITS : MAX_WBITS);
        if (inflateInit2(&m_stream->z, windowBits) != Z_OK) {
            m_failed = true;
            m_error = QStringLiteral("cannot start decoding");
            return false;
        }
        m_stream->initialised = true;
        m_started = true;
        if (!m_gzip) {
            // The held bytes already include this call's input; falling through to the last line
            // would decode it twice.
            const QByteArray held = std::move(m_firstBytes);
            m_firstBytes.clear();
            return inflateChunk(held.constData(), held.size(), output);
        }
    }
    return inflateChunk(input.constData(), input.size(), output);
}

bool ContentDecoder::inflateChunk(const char *data, qsizetype size, QByteArray *output)
{
    z_stream &z = m_stream->z;
    qsizetype offset = 0;
    while (offset < size && !m_failed) {
        // zlib counts in uInt: feed large chunks in pieces.
        const qsizetype piece = qMin<qsizetype>(size - offset, 1 << 30);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + offset));
        z.avail_in = uInt(piece);
        // A full output buffer (avail_out of 0) means zlib may still hold decoded bytes although
        // all input is consumed, so the loop goes round again.
        while (z.avail_in > 0 || z.avail_out == 0) {
            const qsizetype before = output->size();
            output->resize(before + kOutputChunk);
            // Taken anew each round, because resize() may move the buffer.
            z.next_out = reinterpret_cast<Bytef *>(output->data() + before);
            z.avail_out = uInt(kOutputChunk);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qsizetype produced = kOutputChunk - qsizetype(z.avail_out);
            output->resize(before + produced);
            m_decoded += produced;
            // Tested after each round, so the output can pass the limit by at most one chunk of 64
            // KiB before decoding stops.
            if (m_outputLimit > 0 && m_decoded > m_outputLimit) {
                m_failed = true;
                m_limitExceeded = true;
                m_error = QStringLiteral("decoded content larger than %1 bytes").arg(m_outputLimit);
                return false;
            }
            if (rc == Z_STREAM_END) {
                m_ended = true;
                if (z.avail_in > 0 || offset + piece < size) {
                    m_failed = true;
                    m_error = QStringLiteral("data after the end of the compressed stream");
                    return false;
                }
                return true;
            }
            // Not an error here: the round before filled the buffer exactly, and zlib had nothing
            // left to write.
            if (rc == Z_BUF_ERROR && z.avail_in == 0)
                break; // needs more input
            if (rc != Z_OK) {
                m_failed = true;
                m_error = QStringLiteral("corrupt compressed data (%1)").arg(QString::fromLatin1(z.msg ? z.msg : "zlib error"));
                return false;
            }
            if (z.avail_in == 0 && z.avail_out != 0)
                break;
        }
        offset += piece;
    }
    return !m_failed;
}

bool ContentDecoder::finish() const
{
    if (m_failed)
        return false;
    // A lone first byte of a "deflate" body, still held back, counts as input and so gives false.
    return m_ended || !m_sawInput;
}

} // namespace platform
