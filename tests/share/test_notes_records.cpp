// The notes client's plain parts: the two record conversions, the note archive, the reply reader
// and the query strings.
#include "platform/keyed_archive.h"
#include "platform/percent_encoding.h"
#include "share/AFNotesManager.h"
#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Every field of a note on one line, so that a failed comparison shows what differs.
QString describe(const AFNote &n)
{
    // The quotes keep a set but empty value, shown as "", apart from one that is unset.
    const auto optional = [](const std::optional<QString> &v) {
        return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("<unset>");
    };
    // Milliseconds since the epoch name the instant itself, so two times compare equal whatever
    // time zone they are held in.
    const auto time = [](const QDateTime &t) {
        return t.isValid() ? QString::number(t.toMSecsSinceEpoch()) : QStringLiteral("<unset>");
    };
    // Compact JSON keeps element types visible: the number 2 prints without quotes and the text
    // "2" with them.
    const auto list = [](const QVariantList &l) {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(l)).toJson(QJsonDocument::Compact));
    };
    // Each arg call fills the lowest-numbered markers still left: the first takes %1 to %8, the
    // three flags take %9 to %11, and the last call takes %12 and %13. Reordering the calls would
    // mislabel the fields.
    return QStringLiteral("id=%1 title=%2 content=%3 type=%4 category=%5 categoryName=%6 tags=%7 attachments=%8 "
                          "public=%9 pinned=%10 attachment=%11 created=%12 updated=%13")
        .arg(optional(n.noteId()), n.title(), n.content(), QString::number(n.type()), optional(n.categoryId()),
             n.categoryName(), list(n.tags()), list(n.attachments()))
        .arg(n.isPublic())
        .arg(n.isPinned())
        .arg(n.hasAttachment())
        .arg(time(n.createTime()), time(n.updateTime()));
}

// Lets a table row build a note inside an initializer: the callback changes a default note, so a
// row names only the fields that differ from the defaults.
AFNote noteWith(const std::function<void(AFNote &)> &fill)
{
    AFNote note;
    fill(note);
    return note;
}

// Text that does not parse gives an empty object and no failure, so a typo in a table row would
// behave like "{}".
QJsonObject notesJson(const char *text) { return QJsonDocument::fromJson(text).object(); }

TEST(NoteConversions, ReadsTheServiceFormLeniently)
{
    const struct {
        const char *name;
        const char *reply;
        AFNote expected;
    } cases[] = {
        {"nothing", "{}", AFNote()},
        {"id before note_id", R"({"id":"n1","note_id":"n2"})",
         noteWith([](AFNote &n) { n.setNoteId(QStringLiteral("n1")); })},
        {"note_id alone", R"({"note_id":"n2"})", noteWith([](AFNote &n) { n.setNoteId(QStringLiteral("n2")); })},
        {"numeric identifiers as decimal text", R"({"id":12345678901234,"category_id":7})", noteWith([](AFNote &n) {
             // The number is beyond 32 bits, so it must be turned into text without passing
             // through an int and without an exponent.
             n.setNoteId(QStringLiteral("12345678901234"));
             n.setCategoryId(QStringLiteral("7"));
         })},
        {"a null id falls back to note_id", R"({"id":null,"note_id":"n3"})",
         noteWith([](AFNote &n) { n.setNoteId(QStringLiteral("n3")); })},
        {"type as text, flags as text and booleans",
         R"({"type":"3","is_public":"1","is_pinned":true,"has_attachment":0})", noteWith([](AFNote &n) {
             // Only three fields are set because has_attachment is 0 in the reply, which leaves
             // the flag at its default of false.
             n.setType(3);
             n.setIsPublic(true);
             n.setIsPinned(true);
         })},
        {"flags that are false", R"({"is_public":"0","is_pinned":false,"has_attachment":"no"})", AFNote()},
        {"texts, category, tags and attachments",
         R"({"title":"标题","content":"第一行\n第二行","category_id":"c9","category_name":"工作","tags":["a",2],"attachments":[{"name":"x.png","size":3,"url":null}]})",
         noteWith([](AFNote &n) {
             n.setTitle(QStringLiteral("标题"));
             n.setContent(QStringLiteral("第一行\n第二行"));
             n.setCategoryId(QStringLiteral("c9"));
             n.setCategoryName(QStringLiteral("工作"));
             // The second tag stays a number; the conversion does not turn list elements into
             // text.
             n.setTags({QStringLiteral("a"), 2});
             // The null url is kept as a key with an empty value instead of being dropped from the
             // map.
             n.setAttachments({QVariantMap{{QStringLiteral("name"), QStringLiteral("x.png")},
                                           {QStringLiteral("size"), 3},
                                           {QStringLiteral("url"), QVariant()}}});
         })},
        {"tags that are not a list", R"({"tags":"a,b"})", AFNote()},
        {"times from seconds, as numbers or text", R"({"create_time":1700000000.25,"update_time":"1700000100"})",
         noteWith([](AFNote &n) {
             // Fractions of a second are kept: 1700000000.25 seconds become 1700000000250
             // milliseconds.
             n.setCreateTime(QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC));
             n.setUpdateTime(QDateTime::fromMSecsSinceEpoch(1700000100000LL, Qt::UTC));
         })},
        {"a time that is not a number stays unset", R"({"create_time":"soon"})", AFNote()},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const AFNotePtr note = AFNotesManager::parseNoteFromDictionary(notesJson(t.reply));
        ASSERT_TRUE(note);
        // The two checks complement each other: the text comparison shows which field differs, and
        // hasSameFields has to agree with it.
        EXPECT_EQ(describe(*note), describe(t.expected));
        EXPECT_TRUE(note->hasSameFields(t.expected));
    }
}

TEST(NoteConversions, SendsOnlyWhatIsSet)
{
    const struct {
        const char *name;
        AFNote note;
        const char *expected;
    } cases[] = {
        {"a new note", AFNote(), R"({"title":"","content":"","type":0,"is_public":false,"is_pinned":false})"},
        {"an empty identifier is sent", noteWith([](AFNote &n) { n.setNoteId(QStringLiteral("")); }),
         R"({"note_id":"","title":"","content":"","type":0,"is_public":false,"is_pinned":false})"},
        {"empty tags are left out", noteWith([](AFNote &n) {
             n.setNoteId(QStringLiteral("42"));
             n.setTitle(QStringLiteral("a&b"));
             n.setType(2);
             // An empty list removes the tags key altogether, whereas an empty title or content is
             // still sent as an empty string.
             n.setTags({});
         }),
         R"({"note_id":"42","title":"a&b","content":"","type":2,"is_public":false,"is_pinned":false})"},
        {"category, tags and flags", noteWith([](AFNote &n) {
             n.setContent(QStringLiteral("正文"));
             n.setCategoryId(QStringLiteral("c1"));
             // The category name, the attachments, the attachment flag and the creation time are
             // set in this row but absent from the expected body, which shows that they are never
             // sent.
             n.setCategoryName(QStringLiteral("not sent"));
             n.setTags({QStringLiteral("x"), QStringLiteral("y")});
             n.setAttachments({QStringLiteral("not sent")});
             n.setIsPublic(true);
             n.setIsPinned(true);
             n.setHasAttachment(true);
             // The current time can be used in a fixed comparison only because the creation time
             // does not reach the body.
             n.setCreateTime(QDateTime::currentDateTimeUtc());
         }),
         R"({"title":"","content":"正文","type":0,"category_id":"c1","tags":["x","y"],"is_public":true,"is_pinned":true})"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        const QJsonObject sent = AFNotesManager::dictionaryFromNote(t.note);
        // Objects compare by keys and values, so the order in which the fields are written does
        // not matter. An additional key would fail.
        EXPECT_EQ(sent, notesJson(t.expected)) << QJsonDocument(sent).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(sent.value(QLatin1String("is_public")).isBool());
    }
}

TEST(NoteArchive, KeepsEveryFieldAndTheDifferenceBetweenUnsetAndEmpty)
{
    auto full = std::make_shared<AFNote>(noteWith([](AFNote &n) {
        n.setNoteId(QStringLiteral("70001"));
        n.setTitle(QStringLiteral("标题 & more"));
        n.setContent(QStringLiteral("多行\n内容"));
        n.setType(5);
        // Set but empty, so the category identifier goes through the same unset-or-empty
        // distinction as the note identifier.
        n.setCategoryId(QStringLiteral(""));
        n.setCategoryName(QStringLiteral("生活"));
        n.setTags({QStringLiteral("t1"), 3});
        n.setAttachments(
            {QVariantMap{{QStringLiteral("name"), QStringLiteral("a.jpg")}, {QStringLiteral("gone"), QVariant()}}});
        n.setIsPublic(true);
        n.setIsPinned(true);
        n.setHasAttachment(true);
        n.setCreateTime(QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC));
        n.setUpdateTime(QDateTime::fromMSecsSinceEpoch(1700000999000LL, Qt::UTC));
    }));
    // No field is set, so this note shows that default values and unset times come back as they
    // were.
    auto bare = std::make_shared<AFNote>();
    auto emptyIdentifier = std::make_shared<AFNote>(noteWith([](AFNote &n) { n.setNoteId(QStringLiteral("")); }));
    const AFNoteList notes{full, bare, emptyIdentifier};

    std::optional<platform::Error> error;
    // The list goes through both directions: the notes become an archivable value and then bytes,
    // and those are decoded with the note's allowed classes and turned back into notes.
    const QByteArray data = platform::archivedData(AFArchivableNotes(notes), &error);
    ASSERT_FALSE(data.isEmpty()) << (error ? error->localizedDescription.toStdString() : std::string());
    const auto back = AFNotesFromArchivedValue(platform::unarchivedValue(data, AFNote::archiveClasses(), &error));
    ASSERT_TRUE(back.has_value()) << (error ? error->localizedDescription.toStdString() : std::string());
    // Has to stop the test on a mismatch, because the loop indexes both lists by the same
    // position.
    ASSERT_EQ(back->size(), notes.size());
    for (int i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(describe(*back->at(i)), describe(*notes.at(i)));
        EXPECT_TRUE(back->at(i)->hasSameFields(*notes.at(i)));
    }
    // Index 1 is the bare note and index 2 the one with the empty identifier, so these checks
    // state the distinction directly, without relying on describe or hasSameFields.
    EXPECT_FALSE(back->at(1)->noteId().has_value());
    ASSERT_TRUE(back->at(2)->noteId().has_value());
    EXPECT_TRUE(back->at(2)->noteId()->isEmpty());

    // Without the record class in the allow-list the archive is refused.
    EXPECT_FALSE(platform::unarchivedValue(data, {QStringLiteral("NSArray"), QStringLiteral("NSString")}).isValid());
}

TEST(NotesReply, JudgesStateAndKeepsTransportErrors)
{
    const QString fallback = QStringLiteral("获取记事列表失败");
    // Stands for a request that got no reply at all. It has its own domain and text, so any
    // rewriting by the reader would show.
    const platform::Error transport(platform::kURLErrorDomain, platform::URLErrorCannotConnectToHost,
                                    QStringLiteral("refused"));
    const struct {
        const char *name;
        // Unset means that no body arrived, which is different from a body that cannot be read.
        std::optional<QByteArray> body;
        platform::OptionalError error;
        // When true, the domain, code and message of the row are not looked at.
        bool ok;
        QString domain;
        int code;
        QString message;
    } cases[] = {
        {"accepted", QByteArray(R"({"state":true,"data":{"count":3}})"), std::nullopt, true, {}, 0, {}},
        {"accepted as text", QByteArray(R"({"state":"1","data":{"count":3}})"), std::nullopt, true, {}, 0, {}},
        {"refused with errno and error", QByteArray(R"({"state":false,"errno":20001,"error":"记事不存在"})"),
         std::nullopt, false, AFNotesManagerErrorDomain, 20001, QStringLiteral("记事不存在")},
        {"refused with errno as text", QByteArray(R"({"state":0,"errno":"30002"})"), std::nullopt, false,
         AFNotesManagerErrorDomain, 30002, fallback},
        {"refused without anything", QByteArray(R"({"state":false})"), std::nullopt, false, AFNotesManagerErrorDomain,
         0, fallback},
        {"no state at all", QByteArray(R"({"data":{"count":3}})"), std::nullopt, false, AFNotesManagerErrorDomain, 0,
         fallback},
        {"not JSON", QByteArray("<html>502 Bad Gateway</html>"), std::nullopt, false, AFNotesManagerErrorDomain, 0,
         fallback},
        {"JSON but not an object", QByteArray(R"([{"state":true}])"), std::nullopt, false, AFNotesManagerErrorDomain, 0,
         fallback},
        {"no body", std::nullopt, std::nullopt, false, AFNotesManagerErrorDomain, 0, fallback},
        {"transport error unchanged", std::nullopt, transport, false, platform::kURLErrorDomain,
         platform::URLErrorCannotConnectToHost, QStringLiteral("refused")},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // The fallback text is passed to every case, but only a refusal without its own text may
        // use it.
        const AFNotesReply::Outcome outcome = AFNotesReply::read(t.body, t.error, fallback);
        EXPECT_EQ(outcome.ok, t.ok);
        // An error is present exactly when the outcome is not ok, so callers can test either one.
        EXPECT_EQ(outcome.error.has_value(), !t.ok);
        if (t.ok) {
            // The outcome's data is the inner "data" object, so count is found directly in it.
            EXPECT_EQ(outcome.data.value(QLatin1String("count")).toInt(), 3);
            // An accepted reply has no error, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(outcome.error.has_value());
        // In the transport case these three checks show the original error passed through, with
        // neither the client's domain nor the fallback text put in its place.
        EXPECT_EQ(outcome.error->domain, t.domain);
        EXPECT_EQ(outcome.error->code, t.code);
        EXPECT_EQ(outcome.error->localizedDescription, t.message);
    }
}

TEST(NotesQuery, EscapesEveryValueStrictly)
{
    const QString keyword = QStringLiteral("a b&c=d+e/é");
    const QString query = AFNotesManager::buildQueryString(
        {{QStringLiteral("keyword"), keyword}, {QStringLiteral("start"), QStringLiteral("0")}});
    // The exact text is fixed: a space becomes %20 and not +, the slash is escaped as well, and é
    // becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(query, QStringLiteral("keyword=a%20b%26c%3Dd%2Be%2F%C3%A9&start=0"));
    const QUrlQuery parsed(query);
    // Two items show that the escaped & and = inside the keyword did not split it into further
    // parameters.
    EXPECT_EQ(parsed.queryItems().size(), 2);
    // Decoding gives back the original keyword, so the escaping loses nothing.
    EXPECT_EQ(parsed.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded), keyword);
    // Qt treats null and empty strings as equal here, so the check accepts either form.
    EXPECT_EQ(AFNotesManager::buildQueryString({}), QString());
}

} // namespace
