// The backup service API against the stand-in service: what each request sends (query, form,
// multipart, JSON), what each reply becomes in both envelopes, and the operations that answer at
// once.
#include "backup/AFBackupAPI.h"

#include "platform/dispatch.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_backup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// These paths are used in two ways: to plant a scripted reply with tree->script and to look up
// what was sent with last(). They have to match the path of the request exactly, or the planted
// reply is not used and the lookup finds nothing.
const QString kContactsPath = QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts");
const QString kAddContactPath = QStringLiteral("/app/1.1/web/1.2/upload/web_add_contact");
const QString kExportPath = QStringLiteral("/app/1.1/web/1.2/contact/export");
const QString kImportPath = QStringLiteral("/app/1.1/web/1.2/contact/import");
const QString kAddRecordPath = QStringLiteral("/app/1.0/backup/folder/add_record");
const QString kRecordsPath = QStringLiteral("/app/1.0/backup/folder/records");
const QString kAlbumsPath = QStringLiteral("/app/photo/album/list");
const QString kAddPhotoPath = QStringLiteral("/app/photo/album/add_photo");
const QString kPhotosPath = QStringLiteral("/app/photo/list");

// What a completion received, whatever its shape.
struct Outcome {
    // The completions below fill this struct by position, as {done, onMain, list, count, success,
    // data, recordID, error}. The order of the fields is therefore part of each such initialiser,
    // and moving one silently shifts values between fields of like type.
    bool done = false;
    bool onMain = false;
    // Without a value when the completion passed no list, which is not the same as an empty list:
    // the reply that is not JSON gives the first, a contact field of the wrong kind gives the
    // second.
    std::optional<QVariantList> list;
    qint64 count = 0;
    bool success = false;
    std::optional<QByteArray> data;
    QString recordID;
    platform::OptionalError error;
};

using Finish = std::function<void(Outcome)>;

// Completions that fill an outcome.
AFBackupAPI::ListCountCompletion listCount(Finish f)
{
    // The finish function is captured by value because the completion runs later, from the main
    // loop, when the parameter of listCount is long gone.
    return [f](const std::optional<QVariantList> &l, qint64 c, const platform::OptionalError &e) {
        // The thread is sampled here, inside the completion, since run() looks at the outcome only
        // afterwards and from its own thread.
        f({true, platform::isMainThread(), l, c, false, {}, {}, e});
    };
}
AFBackupAPI::ListCompletion list(Finish f)
{
    // This completion has neither a count nor a success flag, so both keep 0 and false. A check on
    // such a call has to look at the list and the error instead.
    return [f](const std::optional<QVariantList> &l, const platform::OptionalError &e) {
        f({true, platform::isMainThread(), l, 0, false, {}, {}, e});
    };
}
AFBackupAPI::BoolCompletion boolean(Finish f)
{
    // The list stays without a value here; success carries the flag exactly as the completion
    // received it.
    return [f](bool ok, const platform::OptionalError &e) { f({true, platform::isMainThread(), {}, 0, ok, {}, {}, e}); };
}

QJsonObject contact(const QString &first, const QString &last, const QString &tel)
{
    return QJsonObject{{QStringLiteral("name"), QJsonObject{{QStringLiteral("first"), first}, {QStringLiteral("last"), last}}},
                       {QStringLiteral("property"),
                        QJsonObject{{QStringLiteral("tel"), QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("手机")},
                                                                                   {QStringLiteral("value"), tel}}}},
                                    {QStringLiteral("email"), QJsonArray()}}}};
}

// The fields of a form body, decoded, in order.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    // The text is split at & and = before it is decoded, so an encoded separator such as %26 stays
    // inside its value. QUrlQuery leaves a bare plus sign as a plus and does not turn it into a
    // space.
    return QUrlQuery(QString::fromUtf8(body)).queryItems(QUrl::FullyDecoded);
}

// Each test gets a freshly started service with a signed-in user. Tests seed or inspect the stored
// data through backup(), send a call through run(), and read what went over the wire through
// last().
class BackupAPITest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // service that did not start.
        ASSERT_TRUE(start());
        userID = QStringLiteral("1001");
    }

    // Turns an asynchronous call into a synchronous one: it hands the call a finish function that
    // stores the outcome, then runs the main loop until that has happened.
    static Outcome run(const std::function<void(Finish)> &call)
    {
        // Shared ownership keeps the outcome alive inside the finish function. If the wait gives
        // up and the answer comes after run() has returned, it is still written to valid memory.
        auto outcome = std::make_shared<Outcome>();
        call([outcome](Outcome o) { *outcome = std::move(o); });
        EXPECT_TRUE(tests::spinUntil([&] { return outcome->done; }));
        // After a wait that gave up, onMain is still false as well, so a missing answer shows up
        // as two failures.
        EXPECT_TRUE(outcome->onMain);
        return *outcome;
    }

    standin::BackupStandin &backup() { return standin::backupStandin(service); }
    // Returns the newest request recorded for a path, so it has to be read before another call
    // goes to the same path.
    standin::RecordedRequest last(const QString &path)
    {
        const auto list = requests(path);
        // A function that returns a value cannot use the ASSERT macros, so a missing request is
        // reported here and an empty one returned. Calling last() on an empty list would not be
        // allowed.
        EXPECT_FALSE(list.isEmpty()) << path.toStdString();
        return list.isEmpty() ? standin::RecordedRequest() : list.last();
    }

    QString userID;
};

} // namespace

// The rows run in order against one service and build on each other: the contact added by the
// third row is counted by the export, and the photos saved to the album are counted by the albums
// row after it. Moving or removing a row can change what later rows must expect.
TEST_F(BackupAPITest, EdgeCasesOfThePartsTable)
{
    // Of the two seeded contacts only this one contains "li" in its name, which is what the
    // keyword row relies on.
    backup().addContact(userID, contact(QStringLiteral("Lei"), QStringLiteral("Li"), QStringLiteral("111")));
    backup().addContact(userID, contact(QStringLiteral("Fang"), QStringLiteral("Wang"), QStringLiteral("222")));
    const QString album = backup().addAlbum(userID, QStringLiteral("旅行"));
    // The photos start outside any album. Their ids are kept so that a later row can save them in
    // an order other than that of creation.
    const QString p1 = backup().addPhoto(userID, {}), p2 = backup().addPhoto(userID, {}), p3 = backup().addPhoto(userID, {});

    struct Row {
        const char *label;
        QString scriptPath;
        QByteArray scriptBody;
        std::function<void(Finish)> call;
        // The checks are lambdas, so a fatal assertion in one leaves only that lambda and the loop
        // goes on with the next row.
        std::function<void(const Outcome &)> check;
    };
    // The telephone list is empty on purpose of shape only: the record needs just a first name to
    // be stored as the third contact.
    const QVariantMap record{{QStringLiteral("name"), QVariantMap{{QStringLiteral("first"), QStringLiteral("New")}}},
                             {QStringLiteral("property"), QVariantMap{{QStringLiteral("tel"), QVariantList()}}}};
    const QList<Row> rows = {
        {"empty keyword: start and limit only", {}, {},
         [](Finish f) { AFBackupAPI::fetchContactsWithKeyword(QString(), 0, 20, listCount(f)); },
         [&](const Outcome &o) {
             // Leaving the lambda on an error keeps the lines below from dereferencing a list that
             // was not delivered.
             ASSERT_FALSE(o.error);
             EXPECT_EQ(o.list->size(), 2);
             EXPECT_EQ(o.count, 2);
             const auto r = last(kContactsPath);
             EXPECT_EQ(r.role, QStringLiteral("contacts"));
             // The whole query is compared, so an empty kw= or a different order of the parameters
             // fails the row.
             EXPECT_EQ(r.query.toString(QUrl::FullyEncoded), QStringLiteral("start=0&limit=20"));
         }},
        {"keyword li", {}, {},
         [](Finish f) { AFBackupAPI::fetchContactsWithKeyword(QStringLiteral("li"), 0, 20, listCount(f)); },
         [&](const Outcome &o) {
             ASSERT_FALSE(o.error);
             ASSERT_EQ(o.list->size(), 1);
             // The match ignores case: the keyword "li" finds the last name "Li".
             EXPECT_EQ(o.list->first().toMap().value(QStringLiteral("name")).toMap().value(QStringLiteral("last")), QStringLiteral("Li"));
             EXPECT_EQ(last(kContactsPath).query.toString(QUrl::FullyEncoded), QStringLiteral("kw=li&start=0&limit=20"));
         }},
        {"add without group: action and data only", {}, {},
         [&](Finish f) { AFBackupAPI::updateContactsWithAction(QStringLiteral("add"), record, QString(), QString(), boolean(f)); },
         [&](const Outcome &o) {
             EXPECT_TRUE(o.success);
             EXPECT_FALSE(o.error);
             const auto r = last(kAddContactPath);
             EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
             const auto fields = formFields(r.body);
             // Two fields mean that the empty group and the empty contact id were left out rather
             // than sent as empty values. The assertion is fatal because the next lines index both
             // fields.
             ASSERT_EQ(fields.size(), 2);
             EXPECT_EQ(fields[0].first, QStringLiteral("action"));
             EXPECT_EQ(fields[0].second, QStringLiteral("add"));
             EXPECT_EQ(fields[1].first, QStringLiteral("data"));
             // The whole record travels as compact JSON inside one form field. QVariantMap keeps
             // its keys sorted, so serialising the same map again gives the same text to compare
             // with.
             EXPECT_EQ(fields[1].second, QString::fromUtf8(QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact)));
             // Two seeded contacts and the one just added.
             EXPECT_EQ(backup().contacts(userID).size(), 3);
         }},
        {"export without format asks for vcf", {}, {},
         [](Finish f) {
             // The exported bytes have a completion type of their own, so they are put into the
             // data field directly instead of through one of the helpers above.
             AFBackupAPI::exportContactsWithFormat(QString(), [f](const std::optional<QByteArray> &d, const platform::OptionalError &e) {
                 f({true, platform::isMainThread(), {}, 0, false, d, {}, e});
             });
         },
         [&](const Outcome &o) {
             ASSERT_FALSE(o.error);
             EXPECT_EQ(last(kExportPath).queryValue(QStringLiteral("format")), QStringLiteral("vcf"));
             // A vCard puts the family name before the given name, so the contact with first "Lei"
             // and last "Li" starts with N:Li;Lei. The lines end in CR LF.
             EXPECT_TRUE(o.data->startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Li;Lei;;;"));
             // The third card is the contact added by the previous row.
             EXPECT_EQ(o.data->count("BEGIN:VCARD"), 3);
         }},
        {"{state:0, code:4001} to an update", kAddContactPath, R"({"state":0,"code":4001})",
         [](Finish f) { AFBackupAPI::updateContactsWithAction(QStringLiteral("add"), QVariantMap(), QString(), QString(), boolean(f)); },
         [](const Outcome &o) {
             // The HTTP status of the planted reply is 200, so it is the state of 0 in the
             // envelope alone that makes this a failure.
             EXPECT_FALSE(o.success);
             ASSERT_TRUE(o.error);
             EXPECT_EQ(o.error->domain, QStringLiteral("AFBackupAPI"));
             EXPECT_EQ(o.error->code, 4001);
             // The reply has no message, so the description is the operation's default text, while
             // the code is still taken from the reply.
             EXPECT_EQ(o.error->localizedDescription, QStringLiteral("操作失败"));
         }},
        {"contacts state as the text \"1\"", kContactsPath, R"({"state":"1","data":{"contact":"none","count":"7"}})",
         [](Finish f) { AFBackupAPI::fetchContactsWithKeyword(QString(), 0, 1, listCount(f)); },
         [](const Outcome &o) {
             // A state sent as the text "1" counts as success just like a number.
             ASSERT_FALSE(o.error);
             EXPECT_EQ(o.list, QVariantList()); // a list field that is no list reads as empty
             // The count also arrives as text, "7", and is converted to the number.
             EXPECT_EQ(o.count, 7);
         }},
        {"record r1", kAddRecordPath, R"({"state":true,"data":{"record_id":"r1"}})",
         [](Finish f) {
             AFBackupAPI::addBackupRecord({{QStringLiteral("path"), QStringLiteral("/x")}},
                                          [f](bool ok, const QString &id, const platform::OptionalError &e) {
                                              f({true, platform::isMainThread(), {}, 0, ok, {}, id, e});
                                          });
         },
         [](const Outcome &o) {
             // This envelope has a boolean state, and the new id is taken from record_id inside
             // data.
             EXPECT_TRUE(o.success);
             EXPECT_EQ(o.recordID, QStringLiteral("r1"));
             EXPECT_FALSE(o.error);
         }},
        {"record refused with errno 990", kAddRecordPath, R"({"state":false,"errno":990,"error":"x"})",
         [](Finish f) {
             AFBackupAPI::addBackupRecord({}, [f](bool ok, const QString &id, const platform::OptionalError &e) {
                 f({true, platform::isMainThread(), {}, 0, ok, {}, id, e});
             });
         },
         [](const Outcome &o) {
             EXPECT_FALSE(o.success);
             // A refused record yields an empty id together with the error, so a caller can tell
             // from either.
             EXPECT_TRUE(o.recordID.isEmpty());
             ASSERT_TRUE(o.error);
             // In this envelope the code comes from errno and the text from error, where the
             // contacts replies use code.
             EXPECT_EQ(o.error->code, 990);
             EXPECT_EQ(o.error->localizedDescription, QStringLiteral("x"));
         }},
        {"albums not JSON", kAlbumsPath, "<html>busy</html>",
         [](Finish f) { AFBackupAPI::fetchAlbumsWithCompletion(list(f)); },
         [](const Outcome &o) {
             // The status is 200 but the body cannot be parsed. The caller gets no list at all,
             // and the error falls back to code 0 and the default text for albums.
             EXPECT_FALSE(o.list);
             ASSERT_TRUE(o.error);
             EXPECT_EQ(o.error->domain, QStringLiteral("AFBackupAPI"));
             EXPECT_EQ(o.error->code, 0);
             EXPECT_EQ(o.error->localizedDescription, QStringLiteral("获取相册失败"));
         }},
        {"three photo ids, commas as they are", {}, {},
         [&](Finish f) { AFBackupAPI::savePhotosToAlbum(album, {p3, p1, p2}, boolean(f)); },
         [&](const Outcome &o) {
             ASSERT_FALSE(o.error);
             EXPECT_TRUE(o.success);
             // The raw body is compared, not the decoded fields, because decoding would hide
             // whether the commas between the ids were sent as %2C.
             EXPECT_EQ(last(kAddPhotoPath).body, QStringLiteral("album_id=%1&photo_ids=%2,%3,%4").arg(album, p3, p1, p2).toUtf8());
             // The album keeps the order in which the ids were sent. Since p3, p1, p2 is not the
             // order of creation, sorting anywhere on the way would be noticed.
             EXPECT_EQ(backup().albumPhotos(userID, album), (QStringList{p3, p1, p2}));
         }},
        {"albums after saving", {}, {},
         [](Finish f) { AFBackupAPI::fetchAlbumsWithCompletion(list(f)); },
         [&](const Outcome &o) {
             ASSERT_FALSE(o.error);
             ASSERT_EQ(o.list->size(), 1);
             // The number comes from the three photos saved by the previous row.
             EXPECT_EQ(o.list->first().toMap().value(QStringLiteral("count")).toInt(), 3);
         }},
        {"photos page", {}, {},
         [](Finish f) { AFBackupAPI::fetchPhotosWithStart(1, 5, listCount(f)); },
         [&](const Outcome &o) {
             ASSERT_FALSE(o.error);
             // Starting at 1 leaves two of the three photos although the limit is 5. The count
             // reports the total of 3 and not the size of the page.
             EXPECT_EQ(o.list->size(), 2);
             EXPECT_EQ(o.count, 3);
             // The start argument is sent under the name offset here, while the contacts request
             // calls it start.
             EXPECT_EQ(last(kPhotosPath).query.toString(QUrl::FullyEncoded), QStringLiteral("offset=1&limit=5"));
         }},
    };
    for (const Row &row : rows) {
        // Adds the row's label to the failures reported from inside run() and the check, which
        // otherwise show only a line shared by many rows.
        SCOPED_TRACE(row.label);
        if (!row.scriptPath.isEmpty())
            tree->script(row.scriptPath, standin::ScriptedReply{200, row.scriptBody, {}, 1});
        // A planted reply is used up by the row that set it: the albums path answers with HTML in
        // one row and with the stored album in a later one.
        const Outcome outcome = run(row.call);
        row.check(outcome);
    }
    // The client's own error reaches the caller unchanged.
    tree->script(kRecordsPath, standin::ScriptedReply{500, "oops", {}, 1});
    // Here the request itself fails with HTTP 500 before there is an envelope to read, so the
    // error carries the client's domain and not AFBackupAPI.
    const Outcome failed = run([](Finish f) { AFBackupAPI::fetchBackupRecordsWithDeviceId(QString(), list(f)); });
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain, QStringLiteral("com.halvern.error"));
    EXPECT_EQ(failed.error->code, 1002);
    EXPECT_FALSE(failed.list);
}

TEST_F(BackupAPITest, ValuesArriveAsTyped)
{
    // The text mixes the separators & and =, a plus, a space, a slash, a letter outside ASCII and
    // the characters %2F. If the percent sign were sent as it is, %2F would arrive as a slash.
    const QString hostile = QStringLiteral("A&B+C =%2F/李");
    // The outcome is not needed: no contact is stored yet, and only the keyword as received
    // matters.
    run([&](Finish f) { AFBackupAPI::fetchContactsWithKeyword(hostile, 0, 5, listCount(f)); });
    EXPECT_EQ(last(kContactsPath).queryValue(QStringLiteral("kw")), hostile);
    // The same text is sent twice in one form, once inside the JSON of data and once as the plain
    // group field, so both the JSON escaping and the form encoding have to carry it.
    const Outcome added = run([&](Finish f) {
        AFBackupAPI::updateContactsWithAction(QStringLiteral("add"), QVariantMap{{QStringLiteral("name"), QVariantMap{{QStringLiteral("first"), hostile}}}},
                                              hostile, QString(), boolean(f));
    });
    ASSERT_FALSE(added.error);
    ASSERT_EQ(backup().contacts(userID).size(), 1);
    // A copy of the stored contact, so its id is still at hand for the delete request further
    // down.
    const QJsonObject stored = backup().contacts(userID).first();
    EXPECT_EQ(stored.value(QStringLiteral("group_id")).toString(), hostile);
    EXPECT_EQ(stored.value(QStringLiteral("name")).toObject().value(QStringLiteral("first")).toString(), hostile);
    // The stored contact is found again by the same keyword, and deleted by its identifier.
    const Outcome found = run([&](Finish f) { AFBackupAPI::fetchContactsWithKeyword(QStringLiteral("A&B+C"), 0, 5, listCount(f)); });
    // The keyword is only the beginning of the stored name, so a partial match is enough to find
    // the contact.
    EXPECT_EQ(found.count, 1);
    // A delete needs only the contact's id; the data and the group are passed empty and so are not
    // sent.
    run([&](Finish f) {
        AFBackupAPI::updateContactsWithAction(QStringLiteral("delete"), QVariant(), QString(),
                                              stored.value(QStringLiteral("id")).toString(), boolean(f));
    });
    EXPECT_TRUE(backup().contacts(userID).isEmpty());
    EXPECT_EQ(formFields(last(kAddContactPath).body).size(), 2); // action and del
    // Records by device.
    run([&](Finish f) {
        AFBackupAPI::addBackupRecord({{QStringLiteral("path"), QStringLiteral("/a")}, {QStringLiteral("device_id"), hostile}},
                                     [f](bool ok, const QString &, const platform::OptionalError &e) { f({true, true, {}, 0, ok, {}, {}, e}); });
    });
    // The device id went out in the JSON body of the record and is now sent again in the lookup.
    // The record is found when both arrive as the same text.
    const Outcome records = run([&](Finish f) { AFBackupAPI::fetchBackupRecordsWithDeviceId(hostile, list(f)); });
    ASSERT_TRUE(records.list);
    ASSERT_EQ(records.list->size(), 1);
    EXPECT_EQ(records.list->first().toMap().value(QStringLiteral("path")), QStringLiteral("/a"));
    // A backup record is sent as JSON, unlike the contact updates, which are form encoded.
    EXPECT_EQ(last(kAddRecordPath).header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
}

TEST_F(BackupAPITest, ImportBodyByteForByte)
{
    // The two cards use different line endings, CR LF and a bare LF, so any normalising of the
    // file on its way would change the bytes.
    const QByteArray data = "BEGIN:VCARD\r\nN:A;One;;;\r\nEND:VCARD\r\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n";
    // The lambda is called at once with a fixed boundary. The file part comes first and the format
    // part second. The data ends in its own line feed, and the CR LF after it belongs to the next
    // delimiter, so both have to be in the body.
    const QByteArray expectedWith = [&](const QByteArray &boundary) {
        return "--" + boundary + "\r\n"
               "Content-Disposition: form-data; name=\"file\"; filename=\"contacts.vcf\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n"
               + data + "\r\n"
               "--" + boundary + "\r\n"
               "Content-Disposition: form-data; name=\"format\"\r\n\r\n"
               "vcf\r\n"
               "--" + boundary + "--\r\n";
    }(QByteArray("Boundary-FIXED"));
    // Passing the boundary in makes the body fully predictable; the import below picks its own
    // boundary and is compared afterwards.
    EXPECT_EQ(AFBackupAPI::buildImportBody(data, QStringLiteral("vcf"), QStringLiteral("Boundary-FIXED")), expectedWith);

    const Outcome imported = run([&](Finish f) {
        AFBackupAPI::importContactsWithData(data, QStringLiteral("vcf"), [f](bool ok, qint64 count, const platform::OptionalError &e) {
            f({true, platform::isMainThread(), {}, count, ok, {}, {}, e});
        });
    });
    ASSERT_FALSE(imported.error);
    EXPECT_TRUE(imported.success);
    // One for each card in the data.
    EXPECT_EQ(imported.count, 2);
    EXPECT_EQ(backup().importedFiles(userID), QList<QByteArray>{data});
    const auto r = last(kImportPath);
    const QString contentType = r.header(QStringLiteral("Content-Type"));
    // Fatal, because the boundary is cut out of this header next and would be meaningless without
    // the prefix.
    ASSERT_TRUE(contentType.startsWith(QStringLiteral("multipart/form-data; boundary=Boundary-")));
    const QString boundary = contentType.mid(contentType.indexOf(QLatin1Char('=')) + 1);
    // 9 characters for "Boundary-" and 36 for the rest, the length of a hyphenated UUID.
    EXPECT_EQ(boundary.size(), 9 + 36);
    // Upper-casing the whole boundary and then restoring its prefix changes nothing only if the
    // part after the prefix has no lower-case letters.
    EXPECT_EQ(boundary, boundary.toUpper().replace(QStringLiteral("BOUNDARY-"), QStringLiteral("Boundary-")));
    // The expected body is the fixed one with the boundary exchanged in all three places. A copy
    // is edited because expectedWith is const.
    EXPECT_EQ(r.body, [&] {
        QByteArray e = expectedWith;
        return e.replace("Boundary-FIXED", boundary.toUtf8());
    }());

    // A refusal of the import: code and the default text.
    tree->script(kImportPath, standin::ScriptedReply{200, R"({"state":0,"code":77})", {}, 1});
    const Outcome refused = run([&](Finish f) {
        AFBackupAPI::importContactsWithData(data, QStringLiteral("vcf"), [f](bool ok, qint64 count, const platform::OptionalError &e) {
            f({true, true, {}, count, ok, {}, {}, e});
        });
    });
    ASSERT_TRUE(refused.error);
    EXPECT_FALSE(refused.success);
    // A refused import reports a count of 0 beside the error.
    EXPECT_EQ(refused.count, 0);
    EXPECT_EQ(refused.error->code, 77);
    EXPECT_EQ(refused.error->localizedDescription, QStringLiteral("导入失败"));
}

// No fixture and no main loop here: these operations are expected to call their completion before
// they return, without a service to talk to.
TEST(BackupAPI, ImmediateOperationsAnswerBeforeReturning)
{
    struct Row {
        const char *label;
        std::function<void(std::function<void(bool ok, const QVariant &result)>)> call;
        QVariant expected;
    };
    using Done = std::function<void(bool, const QVariant &)>;
    const auto noError = [](const platform::OptionalError &e) { return !e.has_value(); };
    // Each row folds its operation's own completion into one shape. The flag gathers the side
    // conditions, such as no error and, where there is a count, a count of 0; the second value is
    // the result to compare.
    const QList<Row> rows = {
        {"clear records", [&](Done d) { AFBackupAPI::clearBackupRecordsWithDeviceId(QStringLiteral("x"), [=](bool ok, auto e) { d(noError(e), ok); }); }, true},
        {"devices", [&](Done d) { AFBackupAPI::fetchBackupDevicesWithCompletion([=](auto l, auto e) { d(noError(e), *l); }); }, QVariantList()},
        {"save device", [&](Done d) { AFBackupAPI::saveBackupDevice(QVariant(), [=](bool ok, auto e) { d(noError(e), ok); }); }, true},
        {"WeChat files", [&](Done d) { AFBackupAPI::fetchWechatBackupFilesWithType(1, 0, 9, [=](auto l, qint64 c, auto e) { d(noError(e) && c == 0, *l); }); }, QVariantList()},
        {"WeChat statistics", [&](Done d) { AFBackupAPI::fetchWechatBackupStatisticsWithCompletion([=](auto m, auto e) { d(noError(e), m); }); }, QVariantMap()},
        {"WeChat timeline", [&](Done d) { AFBackupAPI::fetchWechatBackupTimelineWithCompletion([=](auto l, auto e) { d(noError(e), *l); }); }, QVariantList()},
        {"SMS backup", [&](Done d) { AFBackupAPI::backupSMSWithData(QVariant(), [=](bool ok, auto e) { d(noError(e), ok); }); }, true},
        {"SMS list", [&](Done d) { AFBackupAPI::fetchSMSListWithStart(0, 9, [=](auto l, qint64 c, auto e) { d(noError(e) && c == 0, *l); }); }, QVariantList()},
        {"SMS restore", [&](Done d) { AFBackupAPI::restoreSMSWithIds(QVariant(), [=](bool ok, auto e) { d(noError(e), ok); }); }, true},
        {"last backup time", [&](Done d) {
             // Taken before the call, so an answer that gives the current moment cannot be
             // earlier. The time itself varies, which is why the row passes a fixed true as its
             // result.
             const QDateTime before = QDateTime::currentDateTime();
             AFBackupAPI::fetchLastBackupTimeWithCompletion([=](const QDateTime &t, auto e) { d(noError(e) && t >= before, true); });
         }, true},
        {"bookmarks", [&](Done d) { AFBackupAPI::fetchBookmarksWithStart(0, 9, [=](auto l, qint64 c, auto e) { d(noError(e) && c == 0, *l); }); }, QVariantList()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Stays false if the completion is not called within row.call. There is no waiting below,
        // so a late answer counts as none.
        bool answered = false;
        bool ok = false;
        QVariant result;
        row.call([&](bool good, const QVariant &value) {
            answered = true;
            ok = good;
            result = value;
        });
        EXPECT_TRUE(answered);
        EXPECT_TRUE(ok);
        EXPECT_EQ(result, row.expected);
    }
}

TEST(BackupAPI, QueryAndFormEncoding)
{
    // Without parameters there is no query at all, so the optional is empty, while the form body
    // below is an empty string.
    EXPECT_FALSE(AFBackupAPI::buildQueryStringWithParams({}));
    EXPECT_EQ(AFBackupAPI::buildFormBodyWithParams({}), QString());
    // The keys are not in alphabetical order, which shows that Params keeps the order given. The
    // 42 is a number and has to be written as text.
    const AFBackupAPI::Params params{{QStringLiteral("z"), QStringLiteral("A&B+C")}, {QStringLiteral("a"), 42},
                                     {QStringLiteral("m"), QStringLiteral("x=y %")}};
    // Inside the values & becomes %26, + becomes %2B, = becomes %3D and % becomes %25, so only the
    // real separators stay bare. A space becomes %20 and not a plus.
    EXPECT_EQ(AFBackupAPI::buildQueryStringWithParams(params), QByteArray("z=A%26B%2BC&a=42&m=x%3Dy%20%25"));
    // The form body follows the same encoding, with %20 for a space too, but is returned as text
    // instead of bytes.
    EXPECT_EQ(AFBackupAPI::buildFormBodyWithParams(params), QStringLiteral("z=A%26B%2BC&a=42&m=x%3Dy%20%25"));
}
