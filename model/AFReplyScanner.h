#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QStringView>
#include <QVarLengthArray>

#include <initializer_list>

// Reads the entries of a reply's "data" array (or of an array deeper down, such as "data"."list")
// straight from the reply's bytes, one member at a time, without building a document: the listing reader's fast path. Keys are given as Latin-1
// when every character of theirs is ASCII; values as scalars, decoded texts, or the bytes of a
// nested array or object.
//
// It reads the JSON that QJsonDocument accepts the way QJsonDocument reads it (the last of
// repeated members counts, a \u escape is one UTF-16 unit as written, an integer that fits 64 bits
// stays an integer), and gives up (failed()) on anything it does not read exactly so: a byte-order
// mark, "1.", a member of the way to the array named twice in its object, a number past a double's range, malformed UTF-8, or
// bytes that are no JSON at all. A caller that gets failed() reads the parsed document instead.
// Nested values it skips are not checked: it vouches for its results only for replies that
// QJsonDocument accepted. On any input it stays within the bytes.
//
//   AFReplyScanner scanner(bytes);
//   if (scanner.enterDataArray())
//       while (scanner.nextEntry())
//           while (scanner.nextMember()) ... scanner.key(), scanner.value() ...
//   if (scanner.failed() || !scanner.finish()) ... fall back ...
class AFReplyScanner {
public:
    struct Value {
        // String, Double (numbers; `isInteger` when it stays an integer), Bool, Null, Array, Object.
        QJsonValue::Type type = QJsonValue::Null;
        bool isInteger = false;
        bool boolean = false;
        qint64 integer = 0;
        double number = 0;
        // Where a text's characters are among the entry's texts (text()).
        qsizetype textAt = 0;
        qsizetype textSize = 0;
        // A nested array's or object's bytes, brackets included (views of the reply).
        QByteArrayView raw;

        // The scalar as a QJsonValue (an empty array or object for a nested value; a null for a text).
        QJsonValue scalar() const;
    };

    explicit AFReplyScanner(QByteArrayView json);

    // Moves into the array under the top-level object's "data" member. False when the reply is no
    // object or "data" is absent or no array.
    bool enterDataArray() { return enterArray({QLatin1StringView("data")}); }
    // Moves into the array at the end of `path`: the first key a member of the top-level object,
    // each next one a member of the object before. False when a step is absent or no object, or
    // the last is no array. The keys are ASCII and outlive the scanner.
    bool enterArray(std::initializer_list<QLatin1StringView> path);
    // Moves to the next object of the array, skipping values of other kinds. False at the end of
    // the array or on failure.
    bool nextEntry();
    // Reads the next member of the current entry. False at the end of the entry or on failure.
    // Only members whose key is one `wanted` accepts have their value decoded; the others are skipped.
    template <typename Wanted>
    bool nextMember(Wanted wanted)
    {
        if (!beginMember())
            return false;
        m_wanted = wanted(key());
        return readMemberValue();
    }
    // The current member's key, when all of it is ASCII (else an empty view that matches no name).
    QLatin1StringView key() const { return m_keyIsAscii ? m_keyView : QLatin1StringView(); }
    const Value &value() const { return m_value; }
    // The characters of a text value of the current entry (valid until the next entry).
    QStringView text(const Value &value) const { return QStringView(m_texts.constData() + value.textAt, value.textSize); }
    // After the array: reads the rest of the reply. False when it names a member of the way again,
    // anything but white space follows the top-level object, or the scanner failed before.
    bool finish();
    bool failed() const { return m_failed; }

private:
    bool fail();
    void skipSpace();
    bool expect(char c);
    bool beginMember();
    bool readMemberValue();
    // A member's key and the ":" after it, with the white space on both sides.
    bool readMemberKey();
    bool readKey();
    bool readValue(bool decode);
    bool readString(bool decode);
    bool readNumber(bool decode);
    bool readWord(const char *word, qsizetype length);
    bool skipNested();
    // After a member of the current object or element of the array: "," or the closing bracket.
    // Sets *closed when the bracket was met.
    bool afterItem(char close, bool *closed);
    // Before the next item of an array or object: true when one follows; false at its closing
    // bracket (*closed set) or on failure. `*first` marks the first item (no "," before it).
    bool enterItem(char close, bool *first, bool *closed);

    const char *m_at;
    const char *m_end;
    bool m_failed = false;
    bool m_entryOpen = false;
    bool m_entryFirst = true;
    bool m_arrayFirst = true;
    bool m_arrayDone = false;
    bool m_wanted = false;
    bool m_keyIsAscii = true;
    QVarLengthArray<char, 32> m_key; // a key with escapes, decoded
    QLatin1StringView m_keyView;
    QVarLengthArray<char16_t, 1024> m_texts;
    Value m_value;
    QVarLengthArray<QLatin1StringView, 2> m_path; // the keys on the way to the array
};
