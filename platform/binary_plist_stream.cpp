// The binary property-list builder, in memory or streamed to a sink.
//
// A streamed file is laid out as any other: the header, the objects, the offset table, the
// trailer. The table gives each object's place by its index, so objects may lie in any order:
// a scalar is written when made, a container when it closes (its index was handed out when it
// opened). The one thing that must be fixed before the first container is written is the width
// of the references; the builder keeps everything in memory until the file is large enough to
// need four bytes, and then uses four.
#include "platform/binary_plist_writer.h"
#include "platform/binary_plist_writer_p.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace platform::plist_detail {

namespace {

constexpr int kStreamRefSize = 4;
constexpr quint32 kNotWritten = 0xFFFFFFFF;
constexpr qsizetype kPieceSize = 256 * 1024;
// What a remembered scalar costs besides its bytes: its hash entry and the array's header.
constexpr qsizetype kRememberedEntryCost = 48;
constexpr quint64 kDenseUids = quint64(1) << 24;
constexpr size_t kSeenSeed = 0x9e3779b97f4a7c15ULL;

} // namespace

class PlistStream {
public:
    // A scalar past the remembered budget: its hash, object and encoded length.
    struct Seen {
        quint64 hash = 0;
        quint32 index = kNotWritten;
        quint32 size = 0;
    };

    PlistStream(PlistSink sink, BinaryPlistBuilder::StreamLimits limits, PlistReadBack readBack)
        : m_sink(std::move(sink)), m_readBack(std::move(readBack)), m_limits(limits)
    {
    }

    Flattener flat; // every object while in memory
    bool streaming = false;

    bool failed() const { return m_failed; }

    // After each object made in memory: past the limits, the file goes to the sink from now on.
    void startStreamingWhenLarge()
    {
        if (!m_sink || streaming)
            return;
        const qsizetype held = flat.bytes.size() + qsizetype(flat.refs.size()) * kStreamRefSize;
        if (quint64(flat.entries.size()) > m_limits.objects || held > m_limits.bytes)
            startStreaming();
    }

    // ---- streamed objects --------------------------------------------------------------------

    // The scalar encoded in `scratch`: an equal remembered one, or a new object.
    quint32 scalar()
    {
        if (const auto known = m_remembered.constFind(scratch); known != m_remembered.cend())
            return *known;
        const size_t hash = m_readBack ? qHash(QByteArrayView(scratch), kSeenSeed) : 0;
        if (m_readBack) {
            if (const quint32 seen = findSeen(hash); seen != kNotWritten)
                return seen;
        }
        const quint32 index = writeScalar();
        remember(scratch.constData(), scratch.size(), index, hash);
        return index;
    }

    // A scalar: `inMemory` makes it in the flattener while the file is still held whole, else
    // `encode` writes its bytes into `scratch` for scalar().
    template <typename InMemory, typename Encode>
    quint32 scalarOf(InMemory inMemory, Encode encode)
    {
        if (!streaming) {
            const quint32 index = inMemory(flat);
            startStreamingWhenLarge();
            return index;
        }
        scratch.resize(0);
        encode(scratch);
        return scalar();
    }

    // A real number (0x23) or a date (0x33).
    quint32 real(char marker, double value)
    {
        return scalarOf([&](Flattener &f) { return f.real(marker, value); },
                        [&](QByteArray &out) { appendDouble(out, marker, value); });
    }

    // An archive identifier: found by its value, as in memory.
    quint32 uid(quint64 value)
    {
        scratch.resize(0);
        const int size = bytesFor(value);
        scratch.append(char(0x80 | (size - 1)));
        appendBigEndian(scratch, value, size);
        if (value >= kDenseUids)
            return scalar();
        if (value >= m_uids.size())
            m_uids.resize(size_t(value) + 1 + m_uids.size() / 2, 0);
        if (!m_uids[size_t(value)])
            m_uids[size_t(value)] = writeScalar() + 1;
        return m_uids[size_t(value)] - 1;
    }

    quint32 open()
    {
        m_offsets.push_back(kNotWritten);
        return quint32(m_offsets.size() - 1);
    }

    void close(quint32 index, char marker, const std::vector<quint32> &first, const std::vector<quint32> &second)
    {
        if (index >= m_offsets.size() || m_offsets[index] != kNotWritten) {
            m_failed = true; // closed twice, or never opened
            return;
        }
        m_offsets[index] = place();
        const quint64 items = marker == char(0xD0) ? quint64(first.size()) : quint64(first.size() + second.size());
        appendCount(m_out, marker, items);
        for (const quint32 ref : first)
            appendBigEndian(m_out, ref, kStreamRefSize);
        for (const quint32 ref : second)
            appendBigEndian(m_out, ref, kStreamRefSize);
        sendWhenFull();
    }

    bool finish(quint32 top)
    {
        if (!streaming)
            return !m_failed && give(serialise(flat, top));
        for (const quint32 offset : m_offsets) {
            if (offset == kNotWritten)
                m_failed = true;
        }
        const quint64 tableOffset = m_written + quint64(m_out.size());
        const int offsetSize = bytesFor(tableOffset);
        for (const quint32 offset : m_offsets) {
            appendBigEndian(m_out, offset, offsetSize);
            sendWhenFull();
        }
        m_out.append(QByteArray(6, '\0'));
        m_out.append(char(offsetSize));
        m_out.append(char(kStreamRefSize));
        appendBigEndian(m_out, quint64(m_offsets.size()), 8);
        appendBigEndian(m_out, top, 8);
        appendBigEndian(m_out, tableOffset, 8);
        send();
        return !m_failed && top < m_offsets.size();
    }

    QByteArray scratch; // the scalar being made, while streaming

private:
    // Writes what is in memory and hands its bookkeeping over: the places of the objects written,
    // open containers (to be written when they close), the identifiers' table, and the scalars to
    // store once, as far as the budget goes.
    void startStreaming()
    {
        streaming = true;
        m_out = QByteArray("bplist00");
        m_offsets.assign(flat.entries.size(), kNotWritten);
        for (size_t i = 0; i < flat.entries.size(); ++i) {
            const Entry &entry = flat.entries[i];
            if (!entry.marker) {
                m_offsets[i] = place();
                m_out.append(flat.bytes.constData() + entry.from, entry.count);
            } else if (entry.closed) {
                m_offsets[i] = place();
                const quint64 items = entry.marker == char(0xD0) ? quint64(entry.count / 2) : quint64(entry.count);
                appendCount(m_out, entry.marker, items);
                for (qsizetype r = 0; r < entry.count; ++r)
                    appendBigEndian(m_out, flat.refs[size_t(entry.from + r)], kStreamRefSize);
            }
            sendWhenFull();
        }
        for (const Flattener::Known &known : flat.m_known) {
            const char *bytes = flat.bytes.constData() + known.entry.from;
            const size_t hash = m_readBack ? qHash(QByteArrayView(bytes, known.entry.count), kSeenSeed) : 0;
            remember(bytes, known.entry.count, known.index, hash);
        }
        m_uids = std::move(flat.m_uids);
        // The objects are in the file now: only their places are kept.
        flat.entries = {};
        flat.bytes = QByteArray();
        flat.refs = {};
        decltype(flat.m_known)(0, flat.m_known.hash_function(), flat.m_known.key_eq()).swap(flat.m_known);
        scratch.reserve(256);
    }

    // A scalar just written: remembered whole while the budget lasts, then by its hash when the
    // file can be read back.
    void remember(const char *bytes, qsizetype size, quint32 index, size_t hash)
    {
        const qsizetype cost = size + kRememberedEntryCost;
        if (m_rememberedBytes + cost <= m_limits.rememberedBytes) {
            m_remembered.insert(QByteArray(bytes, size), index);
            m_rememberedBytes += cost;
            return;
        }
        if (!m_readBack)
            return;
        if ((m_seenCount + 1) * 4 > m_seen.size() * 3)
            growSeen();
        putSeen(Seen{quint64(hash), index, quint32(size)});
        ++m_seenCount;
    }

    // The scalar in `scratch` among those known by their hash, compared byte for byte with its
    // copy in the file; kNotWritten when none is equal.
    quint32 findSeen(size_t hash)
    {
        if (m_seen.empty())
            return kNotWritten;
        const size_t mask = m_seen.size() - 1;
        for (size_t i = size_t(hash) & mask; m_seen[i].index != kNotWritten; i = (i + 1) & mask) {
            const Seen &seen = m_seen[i];
            if (seen.hash == quint64(hash) && seen.size == quint32(scratch.size()) && inFileEquals(seen.index))
                return seen.index;
        }
        return kNotWritten;
    }

    bool inFileEquals(quint32 index)
    {
        const quint64 at = m_offsets[index];
        if (at >= m_written) // not yet given to the sink: whole in the buffer
            return std::memcmp(m_out.constData() + (at - m_written), scratch.constData(), size_t(scratch.size())) == 0;
        m_readScratch.resize(scratch.size());
        return m_readBack(at, m_readScratch.data(), m_readScratch.size()) && m_readScratch == scratch;
    }

    void putSeen(const Seen &seen)
    {
        const size_t mask = m_seen.size() - 1;
        size_t i = size_t(seen.hash) & mask;
        while (m_seen[i].index != kNotWritten)
            i = (i + 1) & mask;
        m_seen[i] = seen;
    }

    void growSeen()
    {
        std::vector<Seen> old(std::max<size_t>(1024, m_seen.size() * 2));
        old.swap(m_seen);
        for (const Seen &seen : old) {
            if (seen.index != kNotWritten)
                putSeen(seen);
        }
    }

    quint32 writeScalar()
    {
        m_offsets.push_back(place());
        m_out.append(scratch);
        sendWhenFull();
        return quint32(m_offsets.size() - 1);
    }

    // Where the next byte goes. The offsets are kept in four bytes: a file past 4 GiB fails.
    quint32 place()
    {
        const quint64 at = m_written + quint64(m_out.size());
        if (at >= kNotWritten)
            m_failed = true;
        return quint32(at);
    }

    void sendWhenFull()
    {
        if (m_out.size() >= kPieceSize)
            send();
    }

    void send()
    {
        if (!m_out.isEmpty() && !m_failed)
            m_failed = !m_sink(QByteArrayView(m_out));
        m_written += quint64(m_out.size());
        m_out.resize(0);
    }

    bool give(const QByteArray &whole)
    {
        m_failed = m_failed || whole.isEmpty() || !m_sink(QByteArrayView(whole));
        return !m_failed;
    }

    PlistSink m_sink;
    PlistReadBack m_readBack;
    BinaryPlistBuilder::StreamLimits m_limits;
    bool m_failed = false;
    QByteArray m_out;               // written, not yet given to the sink
    quint64 m_written = 0;          // bytes given to the sink
    std::vector<quint32> m_offsets; // by object index
    std::vector<quint32> m_uids;    // identifiers below kDenseUids: the object's index plus one
    QHash<QByteArray, quint32> m_remembered;
    qsizetype m_rememberedBytes = 0;
    std::vector<Seen> m_seen; // open addressing, a power of two long
    size_t m_seenCount = 0;
    QByteArray m_readScratch;
};

struct BinaryPlistBuilder::State : PlistStream {
    using PlistStream::PlistStream;
};

BinaryPlistBuilder::BinaryPlistBuilder() : m_state(std::make_unique<State>(PlistSink(), StreamLimits(), PlistReadBack())) {}

BinaryPlistBuilder::BinaryPlistBuilder(PlistSink sink, StreamLimits limits, PlistReadBack readBack)
    : m_state(std::make_unique<State>(std::move(sink), limits, std::move(readBack)))
{
}

BinaryPlistBuilder::~BinaryPlistBuilder() = default;

quint32 BinaryPlistBuilder::string(QByteArrayView utf8)
{
    const void *nul = utf8.isEmpty() ? nullptr : std::memchr(utf8.data(), 0, size_t(utf8.size()));
    const qsizetype length = nul ? static_cast<const char *>(nul) - utf8.data() : utf8.size();
    return m_state->scalarOf([&](Flattener &f) { return f.string(utf8.data(), quint64(length)); },
                             [&](QByteArray &out) { appendString(out, utf8.data(), quint64(length)); });
}

quint32 BinaryPlistBuilder::integer(quint64 value)
{
    return m_state->scalarOf([&](Flattener &f) { return f.integer(value); },
                             [&](QByteArray &out) { appendInteger(out, value); });
}

quint32 BinaryPlistBuilder::real(double value)
{
    return m_state->real(char(0x23), value);
}

quint32 BinaryPlistBuilder::date(double secondsSinceReferenceDate)
{
    return m_state->real(char(0x33), secondsSinceReferenceDate);
}

quint32 BinaryPlistBuilder::boolean(bool value)
{
    return m_state->scalarOf([&](Flattener &f) { return f.boolean(value); },
                             [&](QByteArray &out) { out.append(value ? char(0x09) : char(0x08)); });
}

quint32 BinaryPlistBuilder::data(QByteArrayView bytes)
{
    return m_state->scalarOf([&](Flattener &f) { return f.data(bytes.data(), quint64(bytes.size())); },
                             [&](QByteArray &out) {
                                 appendCount(out, char(0x40), quint64(bytes.size()));
                                 out.append(bytes.data(), bytes.size());
                             });
}

quint32 BinaryPlistBuilder::uid(quint64 value)
{
    State &s = *m_state;
    if (!s.streaming) {
        const quint32 index = s.flat.denseUid(value);
        s.startStreamingWhenLarge();
        return index;
    }
    return s.uid(value);
}

quint32 BinaryPlistBuilder::openArray()
{
    State &s = *m_state;
    return s.streaming ? s.open() : s.flat.reserve(char(0xA0));
}

quint32 BinaryPlistBuilder::openDictionary()
{
    State &s = *m_state;
    return s.streaming ? s.open() : s.flat.reserve(char(0xD0));
}

void BinaryPlistBuilder::closeArray(quint32 array, const std::vector<quint32> &items)
{
    State &s = *m_state;
    if (s.streaming)
        return s.close(array, char(0xA0), items, {});
    s.flat.close(array, items, {});
    s.startStreamingWhenLarge();
}

void BinaryPlistBuilder::closeDictionary(quint32 dictionary, const std::vector<quint32> &keys,
                                         const std::vector<quint32> &values)
{
    State &s = *m_state;
    if (s.streaming)
        return s.close(dictionary, char(0xD0), keys, values);
    s.flat.close(dictionary, keys, values);
    s.startStreamingWhenLarge();
}

QByteArray BinaryPlistBuilder::finish(quint32 top) const
{
    return m_state->streaming ? QByteArray() : serialise(m_state->flat, top);
}

bool BinaryPlistBuilder::finishStream(quint32 top)
{
    return m_state->finish(top);
}

bool BinaryPlistBuilder::streaming() const
{
    return m_state->streaming;
}

} // namespace platform::plist_detail
