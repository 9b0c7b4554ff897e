// The reader of a listing reply's bytes: members and values as QJsonDocument reads them, and a
// refusal (failed) for whatever it does not read exactly so or is no JSON.
#include "model/AFReplyScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Member {
    QString key;
    QJsonValue value; // a nested value as the document reads its bytes
};

// Every member of every entry, all of them decoded; nullopt when the scanner failed anywhere.
std::optional<QList<QList<Member>>> scan(const QByteArray &json)
{
    AFReplyScanner scanner(json);
    QList<QList<Member>> entries;
    if (!scanner.enterDataArray())
        return std::nullopt;
    while (scanner.nextEntry()) {
        QList<Member> members;
        while (scanner.nextMember([](QLatin1StringView) { return true; })) {
            const AFReplyScanner::Value &v = scanner.value();
            QJsonValue value;
            switch (v.type) {
            case QJsonValue::String: value = scanner.text(v).toString(); break;
            case QJsonValue::Array: value = QJsonDocument::fromJson(v.raw.toByteArray()).array(); break;
            case QJsonValue::Object: value = QJsonDocument::fromJson(v.raw.toByteArray()).object(); break;
            default: value = v.scalar(); break;
            }
            members.append(Member{QString(scanner.key()), value});
        }
        entries.append(members);
    }
    if (!scanner.finish())
        return std::nullopt;
    return entries;
}

// What the document holds in the same place: the members of the objects of "data".
QList<QList<Member>> documentEntries(const QByteArray &json)
{
    QList<QList<Member>> entries;
    for (const QJsonValue &entry : QJsonDocument::fromJson(json).object().value(QLatin1String("data")).toArray()) {
        if (!entry.isObject())
            continue;
        QList<Member> members;
        const QJsonObject object = entry.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append(Member{it.key(), it.value()});
        entries.append(members);
    }
    return entries;
}

// The scanner gives members in the reply's order and repeats; the document sorts them and keeps
// the last of a repeated key. The same reading, once the scanner's members are folded the same way.
QList<Member> folded(const QList<Member> &members)
{
    QMap<QString, QJsonValue> last;
    for (const Member &member : members)
        last.insert(member.key, member.value);
    QList<Member> result;
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        result.append(Member{it.key(), it.value()});
    return result;
}

TEST(ReplyScannerTest, ValuesReadAsTheDocumentReadsThem)
{
    struct Case {
        const char *name;
        const char *json;
    };
    const Case cases[] = {
        {"texts and escapes", R"({"data":[{"a":"plain","b":"q\"b\\s\/n\nr\rt\tb\bf\f","c":""}]})"},
        {"unicode escapes, pairs and lone halves as written", R"({"data":[{"a":"\u00e9\u4e2d","b":"\ud83d\ude00","c":"\ud800x","d":"\u0000z"}]})"},
        {"UTF-8 of every length", "{\"data\":[{\"a\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\",\"b\":\"\xe6\x96\x87\"}]}"},
        {"control characters kept", "{\"data\":[{\"a\":\"x\ty\x01\"}]}"},
        {"integers and their edges", R"({"data":[{"a":0,"b":-0,"c":9223372036854775807,"d":-9223372036854775808,"e":123}]})"},
        {"integers past 64 bits become doubles", R"({"data":[{"a":9223372036854775808,"b":-9223372036854775809,"c":123456789012345678901234}]})"},
        {"fractions and exponents", R"({"data":[{"a":1.5,"b":-0.0,"c":1.0,"d":2e3,"e":1E-2,"f":0.1,"g":1.7976931348623157e308,"h":4.9e-1}]})"},
        {"words", R"({"data":[{"a":true,"b":false,"c":null}]})"},
        {"nested values", R"({"data":[{"a":[1,{"b":"]}"},[]],"c":{"d":"\"}"},"e":[]}]})"},
        {"repeated keys: the last counts", R"({"data":[{"a":1,"b":2,"a":"three"}]})"},
        {"escaped keys", R"({"data":[{"n\u0061me":"x","\u0041":1,"k\"e\\y\/":2}]})"},
        {"white space everywhere", " \n{ \"data\" : [ { \"a\" : 1 , \"b\" : [ ] } , 5 , \"x\" , { } ] , \"count\" : 2 } \r\n\t"},
        {"members before and after the array", R"({"state":true,"path":[{"data":1}],"data":[{"a":1}],"count":1,"x":{"data":2}})"},
        {"values that are no entries are skipped", R"({"data":[1,"two",[3],null,true,{"a":1}]})"},
        {"an empty array", R"({"data":[]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json(c.json);
        ASSERT_FALSE(QJsonDocument::fromJson(json).isNull());
        const std::optional<QList<QList<Member>>> scanned = scan(json);
        ASSERT_TRUE(scanned.has_value());
        const QList<QList<Member>> expected = documentEntries(json);
        ASSERT_EQ(scanned->size(), expected.size());
        for (qsizetype e = 0; e < expected.size(); ++e) {
            const QList<Member> members = folded(scanned->at(e));
            ASSERT_EQ(members.size(), expected.at(e).size());
            for (qsizetype m = 0; m < members.size(); ++m) {
                SCOPED_TRACE(qPrintable(expected.at(e).at(m).key));
                EXPECT_EQ(members.at(m).key, expected.at(e).at(m).key);
                const QJsonValue &mine = members.at(m).value;
                const QJsonValue &theirs = expected.at(e).at(m).value;
                EXPECT_EQ(mine, theirs);
                EXPECT_EQ(mine.toString().isNull(), theirs.toString().isNull());
                // Integers stay integers, and a double's sign of zero is kept.
                EXPECT_EQ(mine.toInteger(-7), theirs.toInteger(-7));
                EXPECT_EQ(std::signbit(mine.toDouble()), std::signbit(theirs.toDouble()));
            }
        }
    }
}

TEST(ReplyScannerTest, KeysBeyondAsciiMatchNoName)
{
    AFReplyScanner scanner("{\"data\":[{\"\xc3\xa9\":1,\"\\u00e9\":2,\"n\":3}]}");
    ASSERT_TRUE(scanner.enterDataArray());
    ASSERT_TRUE(scanner.nextEntry());
    QStringList keys;
    while (scanner.nextMember([](QLatin1StringView) { return false; }))
        keys << QString(scanner.key());
    EXPECT_EQ(keys, QStringList({QString(), QString(), QStringLiteral("n")}));
    EXPECT_FALSE(scanner.nextEntry());
    EXPECT_TRUE(scanner.finish());
}

TEST(ReplyScannerTest, WhatItLeavesToTheDocumentOrIsNoJsonFails)
{
    const char *cases[] = {
        // Accepted by the document, but not read here.
        "\xef\xbb\xbf{\"data\":[{\"a\":1}]}",         // byte-order mark
        R"({"data":[{"a":1.}]})",                      // a fraction without digits
        R"({"data":[{"a":1}],"data":[]})",             // "data" twice: the document keeps the last
        R"({"data":[{"a":1e400}]})",                   // past a double's range
        R"({"data":[{"a":1e-400}]})",                  // rounded to zero
        R"({"data":[{"a":4e-320}]})",                  // a denormal
        // No JSON.
        "", "   ", "[]", "{", "{}", R"({"data":{}})", R"({"data":1})", R"({"data")", R"({"data":)",
        R"({"data":[)", R"({"data":[{)", R"({"data":[{"a")", R"({"data":[{"a":)", R"({"data":[{"a":1)",
        R"({"data":[{"a":1}])", R"({"data":[{"a":1}]}x)", R"({"data":[{"a":1},]})", R"({"data":[{"a":1,}]})",
        R"({"data":[{"a":01}]})", R"({"data":[{"a":-}]})", R"({"data":[{"a":+1}]})", R"({"data":[{"a":.5}]})",
        R"({"data":[{"a":1e}]})", R"({"data":[{"a":tru}]})", R"({"data":[{"a":nul}]})", R"({"data":[{"a":"x}]})",
        R"({"data":[{"a":"\x"}]})", R"({"data":[{"a":"\u12"}]})", R"({"data":[{"a":"\u12g4"}]})",
        R"({"data":[{"a":[1,2}]})", R"({"data":[{"a":{"b":"}"}]})", R"({"data":[{a:1}]})", R"({"data":[{"a" 1}]})",
        R"({"data":[{"a":1} {"b":2}]})", R"({"x":1 "data":[]})",
        "{\"data\":[{\"a\":\"\xc0\xaf\"}]}",             // overlong
        "{\"data\":[{\"a\":\"\xed\xa0\x80\"}]}",         // a surrogate in UTF-8
        "{\"data\":[{\"a\":\"\xf4\x90\x80\x80\"}]}",     // past U+10FFFF
        "{\"data\":[{\"a\":\"\xe4\xb8\"}]}",             // cut short
        "{\"data\":[{\"a\":\"\x80\"}]}",                 // a lone continuation byte
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(scan(QByteArray(json)).has_value());
    }
}

// The entries of the array a folder's listing keeps in the "list" of its "data" object: read as
// the document reads them, or refused where the document would read another array.
TEST(ReplyScannerTest, AnArrayDeeperDownIsReadOrLeftToTheDocument)
{
    const auto entriesAt = [](const QByteArray &json) -> std::optional<QStringList> {
        AFReplyScanner scanner(json);
        if (!scanner.enterArray({QLatin1StringView("data"), QLatin1StringView("list")}))
            return std::nullopt;
        QStringList names;
        while (scanner.nextEntry()) {
            while (scanner.nextMember([](QLatin1StringView key) { return key == QLatin1StringView("n"); })) {
                if (scanner.key() == QLatin1StringView("n"))
                    names << scanner.text(scanner.value()).toString();
            }
        }
        if (!scanner.finish())
            return std::nullopt;
        return names;
    };
    struct Case {
        const char *name;
        const char *json;
        std::optional<QStringList> names; // nullopt: left to the document
    };
    const Case cases[] = {
        {"the list", R"({"state":true,"data":{"list":[{"n":"a"},{"n":"b"}],"has_next_page":0}})", QStringList{"a", "b"}},
        {"members around it at both levels",
         R"({"x":{"list":[{"n":"no"}]},"data":{"root":{"fid":"1"},"list":[{"n":"a"}],"count":1},"list":[{"n":"no"}],"y":2})",
         QStringList{"a"}},
        {"an empty list", R"({"data":{"list":[]}})", QStringList{}},
        {"\"list\" twice: the document keeps the last", R"({"data":{"list":[{"n":"a"}],"list":[]}})", std::nullopt},
        {"\"data\" twice", R"({"data":{"list":[{"n":"a"}]},"data":{"list":[]}})", std::nullopt},
        {"data is no object", R"({"data":[{"n":"a"}]})", std::nullopt},
        {"list is no array", R"({"data":{"list":{"n":"a"}}})", std::nullopt},
        {"no list", R"({"data":{"count":0}})", std::nullopt},
        {"an empty data", R"({"data":{}})", std::nullopt},
        {"cut after the list", R"({"data":{"list":[{"n":"a"}])", std::nullopt},
        {"something after the reply", R"({"data":{"list":[]}} x)", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entriesAt(QByteArray(c.json)), c.names);
    }
}

TEST(ReplyScannerTest, EveryCutOfAReplyStaysWithinItsBytes)
{
    // Under the sanitizers a read past the end shows; here every cut must fail or finish.
    const QByteArray whole = R"({"state":true,"data":[{"fid":"1","n":"a\u00e9\"","s":12,"fl":[{"id":"7"}],"t":1.5e3},"x",{"m":null}],"count":2})";
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QByteArray part = whole.left(cut);
        // A copy of its own, so that nothing past the cut can be read by chance.
        EXPECT_FALSE(scan(QByteArray(part.constData(), part.size())).has_value());
    }
    EXPECT_TRUE(scan(whole).has_value());
}

} // namespace
