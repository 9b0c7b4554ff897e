/*
 * Walks a JSON reply with one forward-moving position and hands out the members of an array's
 * objects one at a time. enterArray moves to the array, nextEntry and nextMember step through it,
 * and finish reads what follows, so the calls must come in that order. The reading methods share
 * m_at: each leaves it just after what it consumed, which is where the next one starts. An error
 * goes through fail(), which moves the position to the end, so that later reads find nothing.
 * Decoded texts gather in one buffer per entry, and values refer to them by offset.
 */
#include "model/AFReplyScanner.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `at` (which has at least four bytes), or -1.
int hexUnit(const char *at)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(at[i]);
        if (digit < 0)
            return -1;
        // Each digit shifts the earlier ones up by four bits: "00e9" gives 14 * 16 + 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

// The character of a one-letter escape, or 0.
char simpleEscape(char c)
{
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

// Decodes one UTF-8 sequence of two to four bytes at `at` (before `end`), as strictly as
// QJsonDocument: no overlong forms, no surrogates, nothing past U+10FFFF. Returns the bytes
// read, or 0.
int decodeUtf8(const uchar *at, const uchar *end, char32_t *codePoint)
{
    const uchar lead = at[0];
    int length;
    char32_t value;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    // The leads 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation
    // bytes, so all of these fall through to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one above 0x9F
        // would give a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // The same for four bytes: below 0x90 after 0xF0 is overlong, above 0x8F after 0xF4 is
        // past U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - at < length)
        return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (int i = 1; i < length; ++i) {
        const uchar c = at[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
        value = (value << 6) | (c & 0x3F);
    }
    *codePoint = value;
    return length;
}

// The quote that closes a text starting at `at`, or nullptr.
const char *closingQuote(const char *at, const char *end)
{
    for (;;) {
        const auto *quote = static_cast<const char *>(std::memchr(at, '"', end - at));
        if (!quote)
            return nullptr;
        // Escaped when an odd number of backslashes stands before it.
        const char *before = quote;
        // The count stops at the start of the search. After one backslash the quote belongs to the
        // text; after two, which are an escaped backslash, it closes the text.
        while (before > at && before[-1] == '\\')
            --before;
        if ((quote - before) % 2 == 0)
            return quote;
        at = quote + 1;
    }
}

} // namespace

QJsonValue AFReplyScanner::Value::scalar() const
{
    switch (type) {
    case QJsonValue::Bool: return QJsonValue(boolean);
    // An integer keeps all its digits this way: 9007199254740993 would be rounded as a double.
    case QJsonValue::Double: return isInteger ? QJsonValue(integer) : QJsonValue(number);
    case QJsonValue::Array: return QJsonValue(QJsonValue::Array);
    case QJsonValue::Object: return QJsonValue(QJsonValue::Object);
    default: return QJsonValue(QJsonValue::Null);
    }
}

AFReplyScanner::AFReplyScanner(QByteArrayView json) : m_at(json.data()), m_end(json.data() + json.size())
{
    // A null view becomes an empty range with real pointers, so the comparisons and memchr calls
    // never see a null one.
    if (!m_at)
        m_at = m_end = "";
}

bool AFReplyScanner::fail()
{
    // Closing the entry as well ends the loop in nextEntry that reads leftover members. The false
    // result lets callers write "return fail()".
    m_failed = true;
    m_at = m_end;
    m_entryOpen = false;
    return false;
}

void AFReplyScanner::skipSpace()
{
    while (m_at < m_end && isSpace(*m_at))
        ++m_at;
}

bool AFReplyScanner::expect(char c)
{
    if (m_at < m_end && *m_at == c) {
        ++m_at;
        return true;
    }
    return fail();
}

bool AFReplyScanner::enterItem(char close, bool *first, bool *closed)
{
    *closed = false;
    skipSpace();
    // Only before the first item may the closing bracket stand without a "," in front. In "[1,]"
    // the comma is consumed and true is returned, so reading the "]" as a value then fails.
    if (*first) {
        *first = false;
        if (m_at < m_end && *m_at == close) {
            ++m_at;
            *closed = true;
            return false;
        }
        return true;
    }
    if (!afterItem(close, closed) || *closed)
        return false;
    skipSpace();
    return true;
}

bool AFReplyScanner::afterItem(char close, bool *closed)
{
    skipSpace();
    // The comma or bracket is consumed here, so callers go on right behind it.
    if (m_at < m_end && (*m_at == ',' || *m_at == close)) {
        *closed = *m_at == close;
        ++m_at;
        return true;
    }
    return fail();
}

bool AFReplyScanner::enterArray(std::initializer_list<QLatin1StringView> path)
{
    m_path.clear();
    m_path.append(path.begin(), qsizetype(path.size()));
    if (m_path.isEmpty())
        return false;
    skipSpace();
    // Each round starts at a value that must be an object and ends at the value of the member
    // named by the step. With the path "data", "list", the reply {"n":1,"data":{"list":[]}} skips
    // n, then stops at the inner object, then at the "[".
    for (const QLatin1StringView step : std::as_const(m_path)) {
        if (!expect('{'))
            return false;
        skipSpace();
        // An absent member is no failure: the result is false while failed() stays false.
        if (m_at < m_end && *m_at == '}')
            return false;
        for (;;) {
            if (!readMemberKey())
                return false;
            // The first member of that name is taken; finish() looks for a repeat behind it.
            if (key() == step)
                break;
            if (!readValue(false))
                return false;
            bool closed = false;
            if (!afterItem('}', &closed) || closed)
                return false;
            skipSpace();
        }
    }
    if (m_at < m_end && *m_at == '[') {
        ++m_at;
        return true;
    }
    return false;
}

bool AFReplyScanner::nextEntry()
{
    if (m_failed || m_arrayDone)
        return false;
    // The position must be past the entry's closing brace before the next "," can be read.
    // beginMember closes the entry at its end and fail() closes it on an error, so the loop ends
    // either way.
    while (m_entryOpen) { // members the caller left unread
        if (beginMember()) {
            m_wanted = false;
            readMemberValue();
        }
    }
    if (m_failed)
        return false;
    // Views that text() gave for the previous entry end here, as the buffer is used again.
    m_texts.clear();
    for (;;) {
        bool closed = false;
        if (!enterItem(']', &m_arrayFirst, &closed)) {
            // On a failure this stays false, which tells the real end of the array from a broken
            // one.
            m_arrayDone = closed;
            return false;
        }
        if (m_at < m_end && *m_at == '{') {
            ++m_at;
            m_entryOpen = true;
            m_entryFirst = true;
            return true;
        }
        // An element that is no object is stepped over without being decoded.
        if (!readValue(false))
            return false;
    }
}

bool AFReplyScanner::beginMember()
{
    if (!m_entryOpen)
        return false;
    bool closed = false;
    if (!enterItem('}', &m_entryFirst, &closed)) {
        // On a failure fail() has already closed the entry.
        if (closed)
            m_entryOpen = false;
        return false;
    }
    return readMemberKey();
}

bool AFReplyScanner::readMemberKey()
{
    if (!readKey())
        return false;
    skipSpace();
    if (!expect(':'))
        return false;
    skipSpace();
    return true;
}

bool AFReplyScanner::readMemberValue()
{
    // nextMember sets m_wanted between the key and this call, so the choice to decode rests on the
    // key just read.
    return readValue(m_wanted);
}

bool AFReplyScanner::finish()
{
    // The array must have been read to its "]": a caller that stopped early gets a failure too,
    // since the position is not behind the array.
    if (m_failed || !m_arrayDone)
        return fail();
    // The rest of each object on the way, the innermost first.
    for (qsizetype level = m_path.size() - 1; level >= 0; --level) {
        // The position is just behind the value of this level's member, so a "," or "}" must come
        // next. Closing one object leaves it behind the member of the level above.
        for (;;) {
            bool closed = false;
            if (!afterItem('}', &closed))
                return false;
            if (closed)
                break;
            skipSpace();
            if (!readMemberKey())
                return false;
            if (key() == m_path[level])
                return fail(); // named twice: the document keeps the last
            if (!readValue(false))
                return false;
        }
    }
    skipSpace();
    return m_at == m_end || fail();
}

bool AFReplyScanner::readKey()
{
    if (!expect('"'))
        return false;
    // Reset for each key, since key() returns an empty view while it is false.
    m_keyIsAscii = true;
    // Most keys are plain ASCII: read in place.
    const char *start = m_at;
    while (m_at < m_end && *m_at != '"' && *m_at != '\\' && uchar(*m_at) < 0x80)
        ++m_at;
    if (m_at < m_end && *m_at == '"') {
        // The view points into the reply, with no copy. On the slower way below it points into
        // m_key, so it holds only until the next key is read.
        m_keyView = QLatin1StringView(start, m_at - start);
        ++m_at;
        return true;
    }
    m_key.clear();
    m_key.append(start, m_at - start);
    while (m_at < m_end) {
        const char c = *m_at++;
        if (c == '"') {
            m_keyView = QLatin1StringView(m_key.constData(), m_key.size());
            return true;
        }
        // The bytes of other characters are dropped, but reading goes on to the closing quote so
        // that the value can still be found.
        if (uchar(c) >= 0x80) {
            m_keyIsAscii = false;
            continue;
        }
        if (c != '\\') {
            m_key.append(c);
            continue;
        }
        if (m_at >= m_end)
            break;
        const char e = *m_at++;
        if (e == 'u') {
            if (m_end - m_at < 4)
                break;
            const int unit = hexUnit(m_at);
            if (unit < 0)
                break;
            m_at += 4;
            if (unit < 0x80)
                m_key.append(char(unit));
            else
                m_keyIsAscii = false;
        } else if (const char plain = simpleEscape(e)) {
            m_key.append(plain);
        } else {
            break;
        }
    }
    return fail();
}

bool AFReplyScanner::readValue(bool decode)
{
    // Starts from a null value, so nothing of the last member remains; the "null" and "false"
    // branches rely on these defaults.
    m_value = Value();
    if (m_at >= m_end)
        return fail();
    switch (*m_at) {
    case '"':
        m_value.type = QJsonValue::String;
        return readString(decode);
    case '{':
    case '[':
        m_value.type = *m_at == '{' ? QJsonValue::Object : QJsonValue::Array;
        return skipNested();
    case 't':
        m_value.type = QJsonValue::Bool;
        m_value.boolean = true;
        return readWord("true", 4);
    case 'f':
        m_value.type = QJsonValue::Bool;
        return readWord("false", 5);
    case 'n':
        return readWord("null", 4);
    // Whatever starts no other value lands here, and readNumber fails unless it finds a "-" or a
    // digit.
    default:
        m_value.type = QJsonValue::Double;
        return readNumber(decode);
    }
}

bool AFReplyScanner::readWord(const char *word, qsizetype length)
{
    // Only the word itself is compared. In "truex" the "x" is met by the next afterItem, which
    // accepts nothing but "," or the bracket.
    if (m_end - m_at < length || std::memcmp(m_at, word, length) != 0)
        return fail();
    m_at += length;
    return true;
}

bool AFReplyScanner::readString(bool decode)
{
    ++m_at; // the opening quote
    // The closing quote first: the text has at most one UTF-16 unit per byte.
    const char *close = closingQuote(m_at, m_end);
    if (!close)
        return fail();
    // A text nobody wants is passed over without a check of its escapes or its UTF-8.
    if (!decode) {
        m_at = close + 1;
        return true;
    }
    const qsizetype start = m_texts.size();
    // Room for the longest possible result, so the loop writes without bounds checks; the surplus
    // is cut off at the end. The resize may move the buffer, which is why a value keeps an offset
    // and not a pointer.
    m_texts.resize(start + (close - m_at));
    char16_t *out = m_texts.data() + start;
    const uchar *at = reinterpret_cast<const uchar *>(m_at);
    const uchar *end = reinterpret_cast<const uchar *>(close);
    while (at < end) {
        const uchar c = *at;
        if (c < 0x80 && c != '\\') {
            *out++ = c;
            ++at;
        } else if (c == '\\') {
            const char e = char(at[1]); // there is one: the closing quote is not escaped
            if (e == 'u') {
                // All six bytes of the escape must lie before the closing quote.
                if (end - at < 6)
                    return fail();
                const int unit = hexUnit(reinterpret_cast<const char *>(at + 2));
                if (unit < 0)
                    return fail();
                *out++ = char16_t(unit); // as written, a lone surrogate included
                at += 6;
            } else if (const char plain = simpleEscape(e)) {
                *out++ = char16_t(plain);
                at += 2;
            } else {
                return fail();
            }
        } else {
            char32_t codePoint = 0;
            const int length = decodeUtf8(at, end, &codePoint);
            if (length == 0)
                return fail();
            // Past U+FFFF a character takes two units: U+1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and lower ten bits 0xDE00.
            if (codePoint >= 0x10000) {
                *out++ = char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            } else {
                *out++ = char16_t(codePoint);
            }
            at += length;
        }
    }
    m_value.textAt = start;
    m_value.textSize = out - (m_texts.data() + start);
    m_texts.resize(start + m_value.textSize);
    m_at = close + 1;
    return true;
}

bool AFReplyScanner::readNumber(bool decode)
{
    const char *start = m_at;
    const char *at = m_at;
    if (at < m_end && *at == '-')
        ++at;
    // A leading zero stands alone: for "01" the number ends after the "0", and the "1" then fails
    // as no "," or bracket.
    if (at < m_end && *at == '0') {
        ++at;
    } else if (at < m_end && *at >= '1' && *at <= '9') {
        while (at < m_end && isDigit(*at))
            ++at;
    } else {
        return fail();
    }
    bool whole = true;
    // Tells a written zero such as "0.0" or "0e5" from a number that only rounds to zero. Exponent
    // digits do not count.
    bool nonZeroDigit = false;
    for (const char *d = start; d < at; ++d)
        nonZeroDigit = nonZeroDigit || (*d >= '1' && *d <= '9');
    if (at < m_end && *at == '.') {
        whole = false;
        ++at;
        if (at >= m_end || !isDigit(*at))
            return fail(); // "1." is read by the document, not here
        for (; at < m_end && isDigit(*at); ++at)
            nonZeroDigit = nonZeroDigit || *at != '0';
    }
    if (at < m_end && (*at == 'e' || *at == 'E')) {
        whole = false;
        ++at;
        if (at < m_end && (*at == '+' || *at == '-'))
            ++at;
        if (at >= m_end || !isDigit(*at))
            return fail();
        while (at < m_end && isDigit(*at))
            ++at;
    }
    m_at = at;
    // A skipped number has had its form checked, but not its range.
    if (!decode)
        return true;
    // A whole number past 64 bits, such as 9223372036854775808, leaves this branch with an error
    // and is read as a double below.
    if (whole) {
        const auto [end, error] = std::from_chars(start, at, m_value.integer);
        if (error == std::errc() && end == at) {
            m_value.isInteger = true;
            m_value.number = double(m_value.integer);
            return true;
        }
    }
    const auto [end, error] = std::from_chars(start, at, m_value.number);
    // Past the range, or rounded to a denormal or zero: the document's reading may differ.
    if (error != std::errc() || end != at || !std::isfinite(m_value.number)
        || std::fpclassify(m_value.number) == FP_SUBNORMAL || (m_value.number == 0 && nonZeroDigit))
        return fail();
    return true;
}

bool AFReplyScanner::skipNested()
{
    const char *start = m_at;
    // Both kinds of bracket share one depth. In [{"a":"]"}] it goes 1, 2, 1, 0: the "]" inside the
    // text does not count, because texts are jumped over whole.
    int depth = 0;
    while (m_at < m_end) {
        const char c = *m_at++;
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                // The view covers the outer brackets and is usable only while the reply's bytes
                // live.
                m_value.raw = QByteArrayView(start, m_at - start);
                return true;
            }
        } else if (c == '"') {
            const char *close = closingQuote(m_at, m_end);
            if (!close)
                break;
            m_at = close + 1;
        }
    }
    // The bytes ended inside a text or before the depth came back to zero.
    return fail();
}
