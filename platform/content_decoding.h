#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// Undoes a reply's Content-Encoding as its bytes arrive. The URL session asks for its own
// encodings and decodes here, rather than leaving it to Qt, so that a stream that cannot be
// decoded is a failure of the task and never a success with missing or still-compressed bytes.
//
//   auto decoder = ContentDecoder::create(QStringLiteral("gzip"));
//   if (!decoder->feed(chunk, &out)) ... corrupt
//   if (!decoder->finish()) ... truncated
class ContentDecoder {
public:
    // What the session offers in Accept-Encoding for replies it decodes.
    static QByteArray acceptedEncodings(); // "gzip, deflate"

    enum class Support { Identity, Decodable, Unsupported };
    // "", "identity": nothing to undo; "gzip", "x-gzip", "deflate": decodable; anything else
    // (including a list of several encodings) cannot be undone here.
    static Support supportOf(const QString &contentEncoding);
    // A decoder for a decodable encoding, else nullptr.
    static std::unique_ptr<ContentDecoder> create(const QString &contentEncoding);

    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Decodes `input` and appends the result to `output`. False once the stream is found corrupt
    // (and from then on), when bytes follow the end of the stream, or when the decoded total would
    // pass the output limit (limitExceeded() then tells it apart).
    bool feed(const QByteArray &input, QByteArray *output);
    // Most bytes the whole stream may decode to; 0 or less for no limit. Checked while decoding,
    // so that a small hostile input never grows past it in memory.
    void setOutputLimit(qint64 limit) { m_outputLimit = limit; }
    bool limitExceeded() const { return m_limitExceeded; }
    qint64 decodedBytes() const { return m_decoded; }
    // True when the stream ended properly (or no byte ever came); false for a stream cut short.
    bool finish() const;
    QString errorText() const { return m_error; }

private:
    explicit ContentDecoder(bool gzip);
    bool inflateChunk(const char *data, qsizetype size, QByteArray *output);

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_gzip = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_sawInput = false;
    bool m_rawDeflate = false; // "deflate" without the zlib header, as some servers send it
    QByteArray m_firstBytes;   // "deflate" held until the header can be told apart
    qint64 m_outputLimit = 0;
    qint64 m_decoded = 0;
    bool m_limitExceeded = false;
    QString m_error;
};

} // namespace platform
