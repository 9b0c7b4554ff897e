/*
 * Exercises keyed archives from both ends. Small Codable classes are registered by name, written
 * through encodeWithCoder and rebuilt by factory functions, while other tests build or inspect the
 * property list directly with libplist, so layout and refusals are checked apart from the code
 * that writes archives. The factory registry is looked up by the class name stored in the archive,
 * so a test that reads a custom class registers it first. A failed read is expected to give an
 * empty result together with an Error.
 */
#include "platform/keyed_archive.h"

#include <QRandomGenerator>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <plist/plist.h>

using platform::Codable;
using platform::CodablePtr;
using platform::Error;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

namespace {

// The allow-list for plain values. It covers contents as well as containers: a dictionary of
// strings needs both NSDictionary and NSString to be named.
const QStringList kPlainClasses = {"NSString", "NSNumber", "NSData", "NSDate", "NSArray", "NSDictionary"};

// A small record standing in for the application's archivable classes.
class TestPerson : public Codable {
public:
    QString name;
    QVariant userID; // a string or an integer, kept as it came
    qint64 age = 0;
    double score = 0;
    bool active = false;
    QByteArray avatar;
    QDateTime born;
    QVariantList tags;
    QVariantMap extras;
    // Shared ownership, so a person who is their own buddy stays alive until the link is reset by
    // hand.
    std::shared_ptr<TestPerson> buddy;

    // This string is stored as $classname and must equal the name given to registerCodableClass,
    // or reading finds no factory.
    QString className() const override { return QStringLiteral("HalvernTestPerson"); }
    // The keys must match those in decode. A misspelt key would not fail the read, because a
    // missing key simply gives an empty value.
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeString("name", name);
        coder.encodeValue("userID", userID);
        coder.encodeInt64("age", age);
        coder.encodeDouble("score", score);
        coder.encodeBool("active", active);
        coder.encodeData("avatar", avatar);
        coder.encodeDate("born", born);
        coder.encodeValue("tags", tags);
        coder.encodeValue("extras", extras);
        coder.encodeObject("buddy", buddy);
    }

    // No read is checked on its own. The coder remembers a failure, and the one failed() test at
    // the end turns a half-filled person into null.
    static CodablePtr decode(KeyedUnarchiver &coder)
    {
        auto p = std::make_shared<TestPerson>();
        p->name = coder.decodeString("name");
        // Both classes are named because userID may be written as either; leaving one out would
        // refuse archives that use that form.
        p->userID = coder.decodeValue("userID", {"NSString", "NSNumber"});
        p->age = coder.decodeInt64("age");
        p->score = coder.decodeDouble("score");
        p->active = coder.decodeBool("active");
        p->avatar = coder.decodeData("avatar");
        p->born = coder.decodeDate("born");
        p->tags = coder.decodeValue("tags", kPlainClasses).toList();
        p->extras = coder.decodeValue("extras", kPlainClasses).toMap();
        p->buddy = coder.decodeObject<TestPerson>("buddy");
        return coder.failed() ? nullptr : p;
    }
};

// Holds one person; used to check that nested classes are subject to the allow-list.
class TestBox : public Codable {
public:
    CodablePtr content;
    QString className() const override { return QStringLiteral("HalvernTestBox"); }
    void encodeWithCoder(KeyedArchiver &coder) const override { coder.encodeObject("content", content); }
    static CodablePtr decode(KeyedUnarchiver &coder)
    {
        auto box = std::make_shared<TestBox>();
        // No class is named here, so what may be read is decided by the allow-list given to the
        // outer unarchive call. An archive of a box holding a person is refused when only the box
        // is named.
        box->content = coder.decodeObject("content");
        return coder.failed() ? nullptr : box;
    }
};

// Several tests call this, so the same names are registered again with the same factories. That
// lets each test run alone or in any order.
void registerTestClasses()
{
    platform::registerCodableClass("HalvernTestPerson", &TestPerson::decode);
    platform::registerCodableClass("HalvernTestBox", &TestBox::decode);
}

std::shared_ptr<TestPerson> samplePerson()
{
    auto p = std::make_shared<TestPerson>();
    p->name = QStringLiteral("李雷 \"Lei\"");
    p->userID = QStringLiteral("u-001");
    // 1,099,511,627,776 does not fit in 32 bits, so a narrowing step on either side would show in
    // the round trip.
    p->age = 1LL << 40;
    p->score = 98.5;
    p->active = true;
    // The length of 6 keeps the zero byte and the \1 after it; without it the data would end at
    // the zero.
    p->avatar = QByteArray("\x89PNG\0\1", 6);
    // The last 123 milliseconds check that fractions of a second survive.
    p->born = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    p->tags = {QStringLiteral("a"), qint64(2), true};
    p->extras = {{"level", qint64(3)}, {"nested", QVariantMap{{"list", QVariantList{1.5}}}}};
    auto buddy = std::make_shared<TestPerson>();
    buddy->name = QStringLiteral("Han Meimei");
    // An integer here and a string in the outer person, so one archive covers both forms of
    // userID.
    buddy->userID = qint64(12345);
    p->buddy = buddy;
    return p;
}

// ---- Hand-made archives for hostile cases ---------------------------------------------------------

struct Plist {
    // Owned: the destructor frees this node and everything below it. Nodes fetched from the tree
    // are borrowed, so they must not be freed separately or used after this object is gone.
    plist_t node;
    explicit Plist(plist_t n) : node(n) {}
    ~Plist() { plist_free(node); }
};

// This helper and the next return a fresh node without a parent. Adding it to an array or
// dictionary hands it over to that container, which then frees it.
plist_t str(const char *s) { return plist_new_string(s); }
plist_t uid(uint64_t v) { return plist_new_uid(v); }

// Builds the description that an object's $class refers to. The chain goes straight from the given
// name to NSObject, so "NSArray" gives the chain NSArray, NSObject.
plist_t classEntry(const char *name)
{
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "$classname", str(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, str(name));
    plist_array_append_item(chain, str("NSObject"));
    plist_dict_set_item(d, "$classes", chain);
    return d;
}

// References are indexes into $objects. For example, arrayObject(2, {1}) stored at index 1 is an
// array whose class is at 2 and whose only element is itself.
plist_t arrayObject(uint64_t classUid, std::initializer_list<uint64_t> refs)
{
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "$class", uid(classUid));
    plist_t list = plist_new_array();
    for (uint64_t r : refs)
        plist_array_append_item(list, uid(r));
    plist_dict_set_item(d, "NS.objects", list);
    return d;
}

// Wraps `objects` (an array whose item 0 should be "$null") into a binary keyed archive.
QByteArray wrapArchive(plist_t objects, plist_t top = nullptr, const char *archiver = "NSKeyedArchiver")
{
    // Takes over `objects` and `top`: both become children of root and are released with it below,
    // so a caller must not use them again.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", str(archiver));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    // By default the root is index 1, the first item after "$null". Tests that put a class first
    // pass their own $top.
    if (!top) {
        top = plist_new_dict();
        plist_dict_set_item(top, "root", uid(1));
    }
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    // QByteArray copies the bytes, so libplist's buffer can be freed before returning.
    QByteArray bytes(out, qsizetype(length));
    plist_to_bin_free(out);
    plist_free(root);
    return bytes;
}

// "$null" takes index 0, so the first argument becomes UID 1, the second UID 2, and so on. The
// references written by hand in the tests rely on this numbering.
plist_t objectsWith(std::initializer_list<plist_t> items)
{
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, str("$null"));
    for (plist_t item : items)
        plist_array_append_item(objects, item);
    return objects;
}

} // namespace

// Sends every field of TestPerson through a full write and read, then checks that the buddy kept
// its own values and that the chain ends there with a null pointer.
TEST(KeyedArchive, RoundTripsACodableWithNestedObjectListAndDictionary)
{
    registerTestClasses();
    auto original = samplePerson();
    std::optional<Error> error;
    const QByteArray data = platform::archivedData(*original, &error);
    ASSERT_FALSE(error.has_value());
    // The marker that opens a binary property list, so a switch to the XML form would be noticed.
    ASSERT_TRUE(data.startsWith("bplist00"));

    auto decoded = platform::unarchivedObjectOfClass<TestPerson>(data, {"HalvernTestPerson"}, &error);
    // The streamed text is evaluated only when the assertion fails, which is when error holds a
    // value, so the dereference is valid.
    ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, original->name);
    EXPECT_EQ(decoded->userID, original->userID);
    EXPECT_EQ(decoded->age, original->age);
    EXPECT_DOUBLE_EQ(decoded->score, original->score);
    EXPECT_TRUE(decoded->active);
    EXPECT_EQ(decoded->avatar, original->avatar);
    EXPECT_EQ(decoded->born, original->born);
    EXPECT_EQ(decoded->tags, original->tags);
    EXPECT_EQ(decoded->extras, original->extras);
    ASSERT_TRUE(decoded->buddy);
    EXPECT_EQ(decoded->buddy->name, QStringLiteral("Han Meimei"));
    // The type is checked besides the number, because a string "12345" would also convert to 12345
    // on the next line.
    EXPECT_EQ(decoded->buddy->userID.typeId(), QMetaType::LongLong);
    EXPECT_EQ(decoded->buddy->userID.toLongLong(), 12345);
    EXPECT_FALSE(decoded->buddy->buddy);
}

// Reads the result with libplist instead of the unarchiver, so a mistake shared by writer and
// reader would still show.
TEST(KeyedArchive, WritesTheKeyedArchiverLayout)
{
    registerTestClasses();
    const QByteArray data = platform::archivedData(*samplePerson());
    plist_t raw = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    ASSERT_TRUE(raw);
    // From here the tree is freed at the end of the test, even when an ASSERT returns early.
    Plist root(raw);
    char *archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(raw, "$archiver"), &archiver);
    ASSERT_TRUE(archiver);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    // plist_get_string_val hands out a copy, which is not part of the tree and has to be freed
    // here.
    free(archiver);
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(raw, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t objects = plist_dict_get_item(raw, "$objects");
    ASSERT_EQ(plist_get_node_type(objects), PLIST_ARRAY);
    EXPECT_EQ(plist_string_val_compare(plist_array_get_item(objects, 0), "$null"), 0);
    // Follows the references by hand: root in $top gives an index into $objects, the dictionary
    // found there has a $class, and that UID is again an index into the same array.
    plist_t rootRef = plist_dict_get_item(plist_dict_get_item(raw, "$top"), "root");
    ASSERT_EQ(plist_get_node_type(rootRef), PLIST_UID);
    uint64_t rootUid = 0;
    plist_get_uid_val(rootRef, &rootUid);
    plist_t person = plist_array_get_item(objects, uint32_t(rootUid));
    ASSERT_EQ(plist_get_node_type(person), PLIST_DICT);
    uint64_t classUid = 0;
    plist_get_uid_val(plist_dict_get_item(person, "$class"), &classUid);
    plist_t classDict = plist_array_get_item(objects, uint32_t(classUid));
    EXPECT_EQ(plist_string_val_compare(plist_dict_get_item(classDict, "$classname"), "HalvernTestPerson"), 0);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(classDict, "$classes")), PLIST_ARRAY);
    // Scalars sit in the object itself; strings are referenced.
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(person, "age")), PLIST_UINT);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(person, "active")), PLIST_BOOLEAN);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(person, "name")), PLIST_UID);
}

// Asks for the types inside a decode factory, where the unarchiver is at hand, and passes the
// answers out through `seen`.
TEST(KeyedArchive, TellsTheTypeOfAnIdentifierWrittenAsStringOrNumber)
{
    registerTestClasses();
    struct Probe {
        KeyedUnarchiver::ValueType userID, age, missing, name, buddy, tags, extras, born;
    };
    // Static, so the lambda can reach it without a capture and it still exists if the registered
    // factory runs after this test returns.
    static std::optional<Probe> seen;
    platform::registerCodableClass("HalvernTestProbe", [](KeyedUnarchiver &coder) -> CodablePtr {
        seen = Probe{coder.typeOfValueForKey("userID"), coder.typeOfValueForKey("age"),
                     coder.typeOfValueForKey("nothing"), coder.typeOfValueForKey("name"),
                     coder.typeOfValueForKey("buddy"), coder.typeOfValueForKey("tags"),
                     coder.typeOfValueForKey("extras"), coder.typeOfValueForKey("born")};
        // The returned object only has to be non-null for the read to count as a success; its
        // class is not looked at.
        return std::make_shared<TestBox>();
    });
    // Reuses the person's encoding under another name, so the archive holds the same keys but
    // reading it reaches the probe factory.
    class ProbePerson : public TestPerson {
    public:
        QString className() const override { return QStringLiteral("HalvernTestProbe"); }
    };
    using VT = KeyedUnarchiver::ValueType;
    for (const QVariant &id : {QVariant(QStringLiteral("777")), QVariant(qint64(777))}) {
        SCOPED_TRACE(id.typeName());
        ProbePerson p;
        p.userID = id;
        // buddy and born are given real values so that they report Object and Date. name stays
        // null, while tags and extras stay empty and still report Array and Dictionary.
        p.buddy = std::make_shared<TestPerson>();
        p.born = QDateTime::currentDateTimeUtc();
        // Cleared on each pass, so answers from the string case cannot pass for those of the
        // integer case.
        seen.reset();
        std::optional<Error> error;
        ASSERT_TRUE(platform::unarchivedObject(platform::archivedData(p), {"HalvernTestProbe"}, &error));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->userID, id.typeId() == QMetaType::QString ? VT::String : VT::Integer);
        EXPECT_EQ(seen->age, VT::Integer);
        EXPECT_EQ(seen->missing, VT::Missing);
        EXPECT_EQ(seen->name, VT::Null); // a null QString is written as "$null"
        EXPECT_EQ(seen->buddy, VT::Object);
        EXPECT_EQ(seen->tags, VT::Array);
        EXPECT_EQ(seen->extras, VT::Dictionary);
        EXPECT_EQ(seen->born, VT::Date);
    }
}

// The expectations run inside the factory, on an object with no keys of its own. A missing key
// gives a default and leaves the coder usable, unlike a value of the wrong type, which fails the
// read.
TEST(KeyedArchive, MissingKeysReadAsEmptyValues)
{
    platform::registerCodableClass("HalvernTestEmpty", [](KeyedUnarchiver &coder) -> CodablePtr {
        EXPECT_FALSE(coder.containsValueForKey("name"));
        EXPECT_TRUE(coder.decodeString("name").isNull());
        EXPECT_EQ(coder.decodeInt64("age"), 0);
        EXPECT_FALSE(coder.decodeBool("flag"));
        EXPECT_EQ(coder.decodeDouble("score"), 0.0);
        EXPECT_TRUE(coder.decodeData("data").isEmpty());
        EXPECT_FALSE(coder.decodeDate("when").isValid());
        EXPECT_FALSE(coder.decodeObject("other"));
        EXPECT_FALSE(coder.failed());
        return std::make_shared<TestBox>();
    });
    // The overrides are private here, which works because they are called through the Codable
    // interface.
    class Empty : public Codable {
        QString className() const override { return QStringLiteral("HalvernTestEmpty"); }
        void encodeWithCoder(KeyedArchiver &) const override {}
    };
    std::optional<Error> error;
    EXPECT_TRUE(platform::unarchivedObject(platform::archivedData(Empty()), {"HalvernTestEmpty"}, &error));
    EXPECT_FALSE(error);
}

// The root need not be a Codable: strings, containers and dates go in directly as a QVariant, and
// nested contents must compare equal afterwards.
TEST(KeyedArchive, RoundTripsPlainRootValues)
{
    const std::vector<std::pair<const char *, QVariant>> cases = {
        {"string", QStringLiteral("root")},
        {"dictionary", QVariantMap{{"0", QVariantList{QStringLiteral("x"), qint64(1)}}, {"k", QByteArray("v")}}},
        {"array", QVariantList{QVariantMap{{"a", true}}, 2.5}},
        {"date", QDateTime::fromMSecsSinceEpoch(1600000000000, QTimeZone::utc())},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        std::optional<Error> error;
        const QByteArray data = platform::archivedData(value, &error);
        ASSERT_FALSE(error);
        const QVariant back = platform::unarchivedValue(data, kPlainClasses, &error);
        ASSERT_FALSE(error) << error->localizedDescription.toStdString();
        EXPECT_EQ(back, value);
    }
}

// Pairs archives with allow-lists that do or do not cover what they contain.
TEST(KeyedArchive, AllowListRefusesClassesNotNamed)
{
    registerTestClasses();
    auto person = samplePerson();
    TestBox box;
    box.content = person;
    const QVariantMap plainMap{{"k", QStringLiteral("v")}};

    struct Case {
        const char *name;
        QByteArray data;
        QStringList allowed;
        bool accepted;
    };
    // The first row passes without naming any plain class, because TestPerson::decode gives its
    // own lists for userID, tags and extras. A bare dictionary has no such code, so the caller
    // must name the classes of its contents too.
    const std::vector<Case> cases = {
        {"root class allowed", platform::archivedData(*person), {"HalvernTestPerson"}, true},
        {"root class not named", platform::archivedData(*person), {"NSDictionary", "NSString"}, false},
        {"nested class allowed", platform::archivedData(box), {"HalvernTestBox", "HalvernTestPerson"}, true},
        {"nested class not named", platform::archivedData(box), {"HalvernTestBox"}, false},
        {"dictionary with its contents named", platform::archivedData(plainMap), {"NSDictionary", "NSString"}, true},
        {"dictionary naming only itself", platform::archivedData(plainMap), {"NSDictionary"}, false},
        {"nothing named", platform::archivedData(*person), {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Error> error;
        const QVariant value = platform::unarchivedValue(c.data, c.allowed, &error);
        // Value and error must be opposites: an accepted archive gives a valid value and no error,
        // a refused one an invalid value and an error.
        EXPECT_EQ(value.isValid(), c.accepted);
        EXPECT_EQ(error.has_value(), !c.accepted);
        if (error) {
            EXPECT_EQ(error->domain, platform::kCocoaErrorDomain);
            EXPECT_EQ(error->code, platform::kCoderReadCorruptError);
        }
    }
}

// Writing needs no registration, but reading does. The class is on the allow-list here, yet no
// factory exists for it, so the read fails with a message that carries the class name.
TEST(KeyedArchive, RegisteredNameIsNotEnoughWithoutAFactory)
{
    class Unknown : public Codable {
        QString className() const override { return QStringLiteral("HalvernNeverRegistered"); }
        void encodeWithCoder(KeyedArchiver &coder) const override { coder.encodeInt("x", 1); }
    };
    std::optional<Error> error;
    EXPECT_FALSE(platform::unarchivedObject(platform::archivedData(Unknown()), {"HalvernNeverRegistered"}, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription.contains("HalvernNeverRegistered"));
}

TEST(KeyedArchive, SharedObjectsAreWrittenOnceAndCyclesOnlyOnWrite)
{
    registerTestClasses();
    // A person who is her own buddy: writing terminates (the object is stored once) and reading
    // refuses the cycle instead of recursing for ever.
    auto narcissus = std::make_shared<TestPerson>();
    narcissus->name = QStringLiteral("self");
    narcissus->buddy = narcissus;
    std::optional<Error> error;
    const QByteArray selfCycle = platform::archivedData(*narcissus, &error);
    // Breaks the ownership loop so the person can be freed. The bytes are already made, so the
    // archive still holds the cycle.
    narcissus->buddy.reset();
    ASSERT_FALSE(error);
    EXPECT_FALSE(platform::unarchivedObject(selfCycle, {"HalvernTestPerson"}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::kCoderReadCorruptError);

    // The loop now takes two steps, so comparing an object only with its direct parent would not
    // find it.
    auto a = std::make_shared<TestPerson>();
    auto b = std::make_shared<TestPerson>();
    a->buddy = b;
    b->buddy = a;
    const QByteArray twoCycle = platform::archivedData(*a, &error);
    // One link is enough: with it gone, a has no owner but the local variable, and releases b when
    // it is destroyed.
    b->buddy.reset();
    EXPECT_FALSE(platform::unarchivedObject(twoCycle, {"HalvernTestPerson"}, &error));
    EXPECT_TRUE(error);
}

// These archives are assembled node by node, since each breaks a rule about references, classes or
// size that has to be placed at an exact index.
TEST(KeyedArchive, HostileArchivesGiveAnErrorNotACrash)
{
    // A chain of arrays, each holding only the next. The class is at 1, so array i sits at i + 2
    // and refers to i + 3. The root is i = 0 at index 2, and i = 1999 at index 2001 refers to the
    // empty array at 2002 that ends the chain.
    auto deepArrays = [] {
        plist_t objects = objectsWith({classEntry("NSArray")}); // class at 1
        for (uint64_t i = 0; i < 2000; ++i)
            plist_array_append_item(objects, arrayObject(1, {i + 3}));
        plist_array_append_item(objects, arrayObject(1, {}));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", uid(2));
        return wrapArchive(objects, top);
    };
    // The same chain, but every array before the last names its successor twice. There are just 63
    // objects, nested 61 arrays deep, yet following each path would reach the last array 2^60
    // times.
    auto explosiveArrays = [] {
        plist_t objects = objectsWith({classEntry("NSArray")});
        for (uint64_t i = 0; i < 60; ++i)
            plist_array_append_item(objects, arrayObject(1, {i + 3, i + 3}));
        plist_array_append_item(objects, arrayObject(1, {}));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", uid(2));
        return wrapArchive(objects, top);
    };
    // Places the dictionary at 1, its class at 2 and the number 5 at 3, so uids({3}) in the cases
    // below refers to that number. Both arguments are handed over to the dictionary.
    auto dictionary = [](plist_t keys, plist_t values) {
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", uid(2));
        plist_dict_set_item(d, "NS.keys", keys);
        plist_dict_set_item(d, "NS.objects", values);
        return wrapArchive(objectsWith({d, classEntry("NSDictionary"), plist_new_uint(5)}));
    };
    auto uids = [](std::initializer_list<uint64_t> refs) {
        plist_t a = plist_new_array();
        for (uint64_t r : refs)
            plist_array_append_item(a, uid(r));
        return a;
    };
    // $top exists but lacks the "root" key from which reading starts.
    auto noTop = [] {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "other", uid(1));
        return wrapArchive(objectsWith({str("x")}), top);
    };
    // $objects has only the indexes 0 and 1, so 99 lies past its end.
    auto rootOutOfRange = [] {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", uid(99));
        return wrapArchive(objectsWith({str("x")}), top);
    };
    // $class leads to the bare string "NSArray" instead of a class description. An allowed name in
    // the wrong shape must not be accepted.
    auto classIsAString = [] {
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", uid(2));
        return wrapArchive(objectsWith({d, str("NSArray")}));
    };
    // $class refers back to the object itself, which has no $classname to read.
    auto selfClass = [] {
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", uid(1));
        return wrapArchive(objectsWith({d}));
    };

    struct Case {
        const char *name;
        QByteArray data;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"not a plist", QByteArray("hello")},
        {"wrong archiver", wrapArchive(objectsWith({str("x")}), nullptr, "Evil")},
        {"no root in $top", noTop()},
        {"root uid out of range", rootOutOfRange()},
        {"element uid out of range", wrapArchive(objectsWith({arrayObject(2, {42}), classEntry("NSArray")}))},
        {"array containing itself", wrapArchive(objectsWith({arrayObject(2, {1}), classEntry("NSArray")}))},
        {"class reference is a string", classIsAString()},
        {"object is its own class", selfClass()},
        {"dictionary keys and values differ", dictionary(uids({3}), uids({3, 3}))},
        {"dictionary key is a number", dictionary(uids({3}), uids({3}))},
        {"dictionary keys not an array", dictionary(str("no"), uids({}))},
        {"arrays nested 2000 deep", deepArrays()},
        {"arrays sharing 2^60 paths", explosiveArrays()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Error> error;
        // NSArray and NSDictionary are on this list, so the refusals of arrays and dictionaries
        // come from their structure and not from their class.
        const QVariant value = platform::unarchivedValue(c.data, kPlainClasses, &error);
        EXPECT_FALSE(value.isValid());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, platform::kCocoaErrorDomain);
    }
}

TEST(KeyedArchive, WrongTypeForATypedReadFailsTheDecode)
{
    // "age" holds a string where the reader wants an integer; "name" a number where it wants text.
    struct Case {
        const char *name;
        std::function<void(KeyedArchiver &)> write;
    };
    // Each writer sets a single key. The keys it leaves out read as empty values without failing,
    // so a refusal can only come from the one value of the wrong type.
    const std::vector<Case> cases = {
        {"integer read of a string", [](KeyedArchiver &c) { c.encodeString("age", "12"); }},
        {"string read of a number", [](KeyedArchiver &c) { c.encodeInt64("name", 12); }},
        {"date read of data", [](KeyedArchiver &c) { c.encodeData("born", "x"); }},
        {"object read of a string", [](KeyedArchiver &c) { c.encodeString("buddy", "x"); }},
    };
    registerTestClasses();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes under the person's class name, so TestPerson::decode is the code that meets these
        // values.
        class Writer : public Codable {
        public:
            std::function<void(KeyedArchiver &)> write;
            QString className() const override { return QStringLiteral("HalvernTestPerson"); }
            void encodeWithCoder(KeyedArchiver &coder) const override { write(coder); }
        } writer;
        writer.write = c.write;
        std::optional<Error> error;
        EXPECT_FALSE(platform::unarchivedObject(platform::archivedData(writer), {"HalvernTestPerson"}, &error));
        EXPECT_TRUE(error.has_value());
    }
}

TEST(KeyedArchive, CorruptedBytesNeverCrash)
{
    registerTestClasses();
    const QByteArray data = platform::archivedData(*samplePerson());
    // Tries every shorter prefix, from no bytes to all but the last. A binary property list keeps
    // its trailer at the end, so any cut damages it and must be refused.
    for (qsizetype cut = 0; cut < data.size(); ++cut) {
        std::optional<Error> error;
        EXPECT_FALSE(platform::unarchivedObject(data.left(cut), {"HalvernTestPerson"}, &error)) << cut;
        EXPECT_TRUE(error) << cut;
    }
    // The fixed seed gives the same 3000 mutations on every run, so a failure can be repeated.
    QRandomGenerator rng(99);
    for (int round = 0; round < 3000; ++round) {
        QByteArray mutated = data;
        for (int flips = 0; flips < 2; ++flips)
            mutated[rng.bounded(int(mutated.size()))] = char(rng.bounded(256));
        std::optional<Error> error;
        auto object = platform::unarchivedObject(mutated, {"HalvernTestPerson"}, &error);
        // Success is allowed, because a new byte may equal the old one or only alter some text.
        // What must hold is that exactly one comes back: a null object with an error, or an object
        // without one.
        EXPECT_NE(object == nullptr, !error.has_value());
    }
}

// QSize stands for any type without an archived form; failure shows as empty bytes plus an error.
TEST(KeyedArchive, UnarchivableValuesFailTheArchive)
{
    std::optional<Error> error;
    EXPECT_TRUE(platform::archivedData(QVariant::fromValue(QSize(1, 2)), &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::kCoderInvalidValueError);
    // An invalid QVariant is refused as a root, although a list may hold one as an element.
    EXPECT_TRUE(platform::archivedData(QVariant(), &error).isEmpty());
    EXPECT_TRUE(error);
}

// A class that sets one key twice and one key that the archive itself would use.
class TestRewriter : public Codable {
public:
    QString className() const override { return QStringLiteral("HalvernTestRewriter"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeString("name", QStringLiteral("first"));
        coder.encodeInt64("count", 1);
        // The archive keeps the object's class reference under this same key. The archiver has to
        // store the caller's value under another name, or it would replace the reference and the
        // object could not be read.
        coder.encodeString("$class", QStringLiteral("not the class"));
        coder.encodeString("name", QStringLiteral("second"));
        coder.encodeInt64("count", 2);
    }
    // Compares the values here and reports a mismatch through failWithError, so the test sees it
    // as a null object and an error.
    static CodablePtr decode(KeyedUnarchiver &coder)
    {
        auto box = std::make_shared<TestBox>();
        const QString name = coder.decodeString("name");
        const qint64 count = coder.decodeInt64("count");
        const QString escaped = coder.decodeString("$class");
        if (name != QStringLiteral("second") || count != 2 || escaped != QStringLiteral("not the class"))
            coder.failWithError(Error(platform::kCocoaErrorDomain, 1, QStringLiteral("read back wrong")));
        return coder.failed() ? nullptr : box;
    }
};

// Looks at the raw dictionary as well as the decoded object, because a reader that picks the last
// of two equal keys would hide a duplicate entry.
TEST(KeyedArchive, AKeySetAgainKeepsItsPlaceAndTheLastValue)
{
    platform::registerCodableClass("HalvernTestRewriter", &TestRewriter::decode);
    const QByteArray data = platform::archivedData(TestRewriter());
    plist_t raw = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    ASSERT_TRUE(raw);
    Plist root(raw);
    plist_t objects = plist_dict_get_item(raw, "$objects");
    uint64_t rootUid = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(raw, "$top"), "root"), &rootUid);
    plist_t object = plist_array_get_item(objects, uint32_t(rootUid));
    ASSERT_EQ(plist_get_node_type(object), PLIST_DICT);
    // "$class", "name", "count" and the escaped "$$class": each once.
    EXPECT_EQ(plist_dict_get_size(object), 4u);
    EXPECT_EQ(plist_uint_val_compare(plist_dict_get_item(object, "count"), 2), 0);
    std::optional<Error> error;
    EXPECT_TRUE(platform::unarchivedObject(data, {"HalvernTestRewriter"}, &error));
    EXPECT_FALSE(error.has_value());
}

TEST(KeyedArchive, LargeArchivesRoundTripWithWideReferences)
{
    // Past 255 and 65,535 objects the references take two and then four bytes.
    for (const int count : {100, 2000, 25000}) {
        SCOPED_TRACE(count);
        // Each record has a name of its own, while the size runs through 0 to 6 and the kind stays
        // the same, so unique and repeated values are mixed at every count.
        QVariantList list;
        for (int i = 0; i < count; ++i)
            list.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("file-%1.bin").arg(i)},
                                    {QStringLiteral("size"), qint64(i % 7)},
                                    {QStringLiteral("kind"), QStringLiteral("file")}});
        std::optional<Error> error;
        const QByteArray data = platform::archivedData(QVariant(list), &error);
        ASSERT_FALSE(error.has_value());
        const QVariant back = platform::unarchivedValue(data, kPlainClasses, &error);
        ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
        EXPECT_EQ(back.toList(), list);
    }
}
