// One file at a time from the local disk into the drive, on 127.0.0.1: the instant upload of
// content the stand-in holds, and the full road through the object store.
#include "tests/upload/upload_test_support.h"

#include "files/AFFileOperationManager.h"
#include "model/AFFileNode.h"
#include "tests/app/log_capture.h"
#include "tests/support/main_loop.h"
#include "tools/standin/endpoints_history.h"

#include <QDir>

using uploadtest::ReplyResult;
using uploadtest::SuccessResult;
using uploadtest::TextResult;
using uploadtest::UploadServiceTest;

namespace {

// Runs uploads against a local service and checks what the drive holds afterwards. An upload
// starts with parametersFor, which either reports an instant upload or returns the store's
// parameters; these then feed the upload ID, the parts and the merge, in that order. The ETag from
// each part's answer goes into the merge. Answers arrive in shared result holders that the tests
// wait on, and listed then reads the folder to find the filed entry.
class UploadEndToEndTest : public UploadServiceTest {
protected:
    // The drive's listing of a folder, through the file API.
    AFFileNodeList listing(const QString &folderID)
    {
        // The answer comes through a callback that fills these locals, so the method keeps the
        // main loop turning until done is set. An error is recorded as a test failure, and the
        // list that came with it is still returned.
        bool done = false;
        AFFileNodeList files;
        AFFileOperationManager::sharedManager()->getFileListInDirectory(
            folderID, 0, [&](const AFFileNodeList &list, qint64, const platform::OptionalError &error) {
                EXPECT_FALSE(error) << uploadtest::describe(error).toStdString();
                files = list;
                done = true;
            });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return files;
    }
    // Fetches the folder again on each call, so an entry filed a moment ago can be seen. Returns
    // the first node of that name, or nullptr, which callers must check before use.
    AFFileNodePtr listed(const QString &folderID, const QString &name)
    {
        for (const AFFileNodePtr &node : listing(folderID)) {
            if (node->fileName() == name)
                return node;
        }
        return nullptr;
    }
    // The bytes are written locally as up.bin while the request announces the given name, so the
    // drive's name comes from the argument and not from the path. Failures are only recorded here;
    // callers must assert that value is set before reading it. The target is "U_1_" followed by
    // the folder's ID.
    std::shared_ptr<ReplyResult> parametersFor(const QString &name, const QByteArray &bytes, const QString &target)
    {
        auto result = std::make_shared<ReplyResult>();
        api()->getOSSUploadCredentialsForFile(name, sha1Of(bytes), bytes.size(), target, writeFile(QStringLiteral("up.bin"), bytes),
                                              uploadtest::into(result));
        EXPECT_TRUE(uploadtest::waitFor(result));
        EXPECT_FALSE(result->error) << uploadtest::describe(result->error).toStdString();
        return result;
    }
};

TEST_F(UploadEndToEndTest, ContentTheServiceHoldsCompletesByInstantUpload)
{
    QByteArray held;
    for (int i = 0; i < 50000; ++i)
        held += char(i % 251);
    // Filing the bytes under another name first makes their SHA-1 known to the service, which is
    // what lets the uploads below finish without sending the content.
    upload().addContent(QStringLiteral("0"), QStringLiteral("original.bin"), held);
    for (const bool secondCheck : {true, false}) {
        SCOPED_TRACE(secondCheck ? "with the range proof" : "without");
        upload().setSecondCheck(secondCheck);
        // Clears the record so that the request counts below belong to this pass alone.
        service().clearRequests();
        const QString name = secondCheck ? QStringLiteral("copy one.bin") : QStringLiteral("copy two.bin");
        const auto parameters = parametersFor(name, held, QStringLiteral("U_1_0"));
        ASSERT_TRUE(parameters->value);
        EXPECT_EQ(parameters->value->value("quickUpload"), true);
        EXPECT_EQ(parameters->value->value("status"), 2);
        // With the second check on, the service first asks for proof of a range of the file, and
        // the client answers with a second request: two in all, against one without it.
        EXPECT_EQ(requests(QStringLiteral("upload"), QStringLiteral("/4.0/initupload.php")).size(), secondCheck ? 2 : 1);
        // An instant upload must not reach the object store at all.
        EXPECT_TRUE(requests(QStringLiteral("objectstore")).isEmpty());

        const AFFileNodePtr file = listed(QStringLiteral("0"), name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sha1(), sha1Of(held));
        EXPECT_EQ(file->fileSize(), held.size());
        EXPECT_EQ(file->pickCode(), parameters->value->value("pickcode").toString());
        // The service's upload history lists it first.
        const QJsonObject recorded = standin::uploadHistory(service()).records(QStringLiteral("1001")).value(0);
        EXPECT_EQ(recorded.value(QStringLiteral("file_name")).toString(), name);
        EXPECT_EQ(recorded.value(QStringLiteral("file_id")).toString(), file->fileID());
    }
    EXPECT_EQ(upload().rejectedForms(), 0);
}

TEST_F(UploadEndToEndTest, NewContentGoesThroughTheObjectStoreAndIsFiled)
{
    // Started before the first request, so that the text searched at the end covers both passes.
    tests::LogCapture log;
    for (const bool codec : {false, true}) {
        SCOPED_TRACE(codec ? "with libecvexo" : "without libecvexo");
        useEcVexo(codec);
        // Into a new folder whose name needs escaping, under a name that does too.
        auto folder = std::make_shared<TextResult>();
        // The folder's name differs between the passes, so each lists a folder of its own.
        api()->createFolderWithName(codec ? QStringLiteral("上传 & Co 2") : QStringLiteral("上传 & Co"), QStringLiteral("0"),
                                    uploadtest::into(folder));
        ASSERT_TRUE(uploadtest::waitFor(folder));
        ASSERT_FALSE(folder->error);
        const QString folderID = *folder->value;

        QByteArray bytes;
        // The offset of 3 or 7 gives each pass its own content. With equal bytes the second pass
        // would find them already held and finish as an instant upload, never reaching the store.
        for (int i = 0; i < 70000; ++i)
            bytes += char((i * 31 + (codec ? 7 : 3)) % 256);
        // The characters #, ?, + and % have a meaning in URLs, so a missing or doubled escape
        // would break the request, its signature or the filed name.
        const QString name = QStringLiteral("报告 #1?+%.bin");
        const auto parameters = parametersFor(name, bytes, QStringLiteral("U_1_") + folderID);
        ASSERT_TRUE(parameters->value);
        const QVariantMap p = *parameters->value;
        EXPECT_FALSE(p.contains("quickUpload"));
        EXPECT_EQ(p.value("bucket").toString(), upload().bucket());
        // The object's key carries the name unescaped, which ensures that the store requests below
        // really have to escape it.
        ASSERT_TRUE(p.value("object").toString().endsWith(name));

        auto uploadId = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams(p, uploadtest::into(uploadId));
        ASSERT_TRUE(uploadtest::waitFor(uploadId));
        ASSERT_FALSE(uploadId->error) << uploadtest::describe(uploadId->error).toStdString();

        QStringList eTags;
        // Two parts, of 40000 and 30000 bytes. Part numbers start at 1, hence i + 1 below, and the
        // ETags are collected in the same order for the merge.
        const QList<QByteArray> parts{bytes.left(40000), bytes.mid(40000)};
        for (int i = 0; i < parts.size(); ++i) {
            auto part = std::make_shared<TextResult>();
            api()->uploadSegmentOriginal(parts[i], i + 1, *uploadId->value, p.value("bucket").toString(),
                                         p.value("object").toString(), {}, uploadtest::into(part));
            ASSERT_TRUE(uploadtest::waitFor(part));
            ASSERT_FALSE(part->error) << uploadtest::describe(part->error).toStdString();
            eTags << *part->value;
        }
        // The count runs on across both passes, so the merge is measured by its increase.
        const int callbacksBefore = upload().callbacksReceived();
        auto merged = std::make_shared<SuccessResult>();
        // The callback's address, body and variables are passed on as the service gave them; with
        // them the completion leads to one callback.
        api()->mergeUploadWithUploadId(*uploadId->value, eTags, p.value("bucket").toString(), p.value("object").toString(),
                                       p.value("callback_url").toString(), p.value("callback_body").toString(),
                                       p.value("callback_vars").toMap(), uploadtest::into(merged));
        ASSERT_TRUE(uploadtest::waitFor(merged));
        ASSERT_TRUE(merged->success) << uploadtest::describe(merged->error).toStdString();
        EXPECT_EQ(upload().callbacksReceived(), callbacksBefore + 1);
        EXPECT_EQ(upload().rejectedSignatures(), 0);

        const AFFileNodePtr file = listed(folderID, name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sha1(), sha1Of(bytes));
        EXPECT_EQ(file->fileSize(), bytes.size());
        // Reads the bytes back both by their hash and by bucket and key, so the drive's content
        // and the stored object are each compared in full.
        EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
        EXPECT_EQ(upload().objectBytes(p.value("bucket").toString(), p.value("object").toString()), bytes);
    }
    // Neither the credentials nor the signatures that went to the store are in the log.
    const QString text = log.joined();
    const auto sent = requests(QStringLiteral("objectstore"));
    // Without a recorded request the loop below would check nothing and still pass.
    ASSERT_FALSE(sent.isEmpty());
    for (const standin::RecordedRequest &request : sent) {
        const QString token = request.header(QStringLiteral("x-oss-security-token"));
        // The header has the form "OSS key:signature"; this takes what follows the first colon.
        const QString signature = request.header(QStringLiteral("Authorization")).section(QLatin1Char(':'), 1);
        // An empty or very short value could occur in the log by chance, so the length is settled
        // before searching for it.
        ASSERT_GE(token.size(), 20);
        ASSERT_GE(signature.size(), 20);
        EXPECT_FALSE(text.contains(token));
        EXPECT_FALSE(text.contains(signature));
    }
    // Searches for the cookie's values without their names, since a name alone gives nothing away.
    for (const QString &piece : cookie.split(QStringLiteral("; ")))
        EXPECT_FALSE(text.contains(piece.section('=', 1)));
}

TEST_F(UploadEndToEndTest, AnObjectCompletedWithoutCallbackIsFiledAsWell)
{
    const QByteArray bytes = "completed by the plain completion";
    const auto parameters = parametersFor(QStringLiteral("plain.txt"), bytes, QStringLiteral("U_1_0"));
    ASSERT_TRUE(parameters->value);
    const QVariantMap p = *parameters->value;
    auto uploadId = std::make_shared<TextResult>();
    api()->getUploadIdWithOSSParams(p, uploadtest::into(uploadId));
    ASSERT_TRUE(uploadtest::waitFor(uploadId));
    auto part = std::make_shared<TextResult>();
    api()->uploadSegmentOriginal(bytes, 1, *uploadId->value, p.value("bucket").toString(), p.value("object").toString(), {},
                                 uploadtest::into(part));
    ASSERT_TRUE(uploadtest::waitFor(part));
    ASSERT_FALSE(part->error);
    auto merged = std::make_shared<SuccessResult>();
    // Passes no callback address, body or variables, so the entry can't come from a callback: the
    // counts below are 0 callbacks and 1 filed object.
    api()->mergeUploadWithUploadId(*uploadId->value, {*part->value}, p.value("bucket").toString(), p.value("object").toString(),
                                   std::nullopt, std::nullopt, {}, uploadtest::into(merged));
    ASSERT_TRUE(uploadtest::waitFor(merged));
    ASSERT_TRUE(merged->success) << uploadtest::describe(merged->error).toStdString();
    EXPECT_EQ(upload().callbacksReceived(), 0);
    EXPECT_EQ(upload().filedObjects(), 1);
    const AFFileNodePtr file = listed(QStringLiteral("0"), QStringLiteral("plain.txt"));
    ASSERT_TRUE(file);
    const QList<QJsonObject> history = standin::uploadHistory(service()).records(QStringLiteral("1001"));
    ASSERT_EQ(history.size(), 1) << "one record per filed upload";
    EXPECT_EQ(history.first().value(QStringLiteral("file_id")).toString(), file->fileID());
    EXPECT_EQ(history.first().value(QStringLiteral("file_size")).toInteger(), bytes.size());
    EXPECT_EQ(file->sha1(), sha1Of(bytes));
}

// The store hashes the parts that come in order as they are stored; parts that come out of order
// or are sent again are read at completion instead. Either way the drive holds the object's bytes,
// also when the stand-in's data folder was emptied after it started (as a test home cleared under a
// service made before it is).
TEST_F(UploadEndToEndTest, TheDriveHoldsTheObjectWhateverOrderItsPartsCameIn)
{
    const struct {
        const char *what;
        QList<int> sends; // part numbers in the order sent; a negative one sends wrong bytes for it
        bool emptied;     // the stand-in's data folder removed before the upload
    } rows[] = {
        {"in order", {1, 2, 3}, false},
        {"out of order", {2, 1, 3}, false},
        {"a part sent again with other bytes", {1, -2, 3, 2}, false},
        {"the first part sent again", {1, 2, -1, 1, 3}, false},
        {"in order, the data folder emptied", {1, 2, 3}, true},
        {"out of order, the data folder emptied", {2, 1, 3}, true},
    };
    quint32 seed = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs content and a name of its own. Bytes already held from an earlier row
        // would complete instantly and skip the parts under test.
        ++seed;
        if (row.emptied) {
            // Removed after the service has started but before this row's first request, so the
            // upload has to manage without the folder.
            ASSERT_TRUE(QDir(service().state().dataFolder).removeRecursively());
        }
        QByteArray bytes;
        // The three parts differ from each other, so a wrong order shows in the hash. With seed 1
        // they begin with the bytes 17, 24 and 32.
        for (int i = 0; i < 90000; ++i)
            bytes += char((i * 131 + seed * 17 + i / 251) % 256);
        const QString name = QStringLiteral("order-%1.bin").arg(seed);
        const auto parameters = parametersFor(name, bytes, QStringLiteral("U_1_0"));
        ASSERT_TRUE(parameters->value);
        const QVariantMap p = *parameters->value;
        auto uploadId = std::make_shared<TextResult>();
        api()->getUploadIdWithOSSParams(p, uploadtest::into(uploadId));
        ASSERT_TRUE(uploadtest::waitFor(uploadId));
        ASSERT_FALSE(uploadId->error) << uploadtest::describe(uploadId->error).toStdString();
        // Keyed by part number, so a part sent again replaces its earlier ETag and values() gives
        // them in ascending order. Sending 1, -2, 3, 2 leaves three ETags, with part 2's taken
        // from the last send.
        QMap<int, QString> eTags;
        for (const int send : row.sends) {
            const int number = qAbs(send);
            // Part 3, for example, covers bytes 60000 to 89999.
            QByteArray piece = bytes.mid((number - 1) * 30000, 30000);
            // Keeps the length, so a wrong part differs in content but not in size. In the rows
            // above the right bytes follow later, and that last send must win.
            if (send < 0)
                piece.fill('w');
            auto part = std::make_shared<TextResult>();
            api()->uploadSegmentOriginal(piece, number, *uploadId->value, p.value("bucket").toString(),
                                         p.value("object").toString(), {}, uploadtest::into(part));
            ASSERT_TRUE(uploadtest::waitFor(part));
            ASSERT_FALSE(part->error) << uploadtest::describe(part->error).toStdString();
            eTags.insert(number, *part->value);
        }
        auto merged = std::make_shared<SuccessResult>();
        api()->mergeUploadWithUploadId(*uploadId->value, eTags.values(), p.value("bucket").toString(),
                                       p.value("object").toString(), p.value("callback_url").toString(),
                                       p.value("callback_body").toString(), p.value("callback_vars").toMap(),
                                       uploadtest::into(merged));
        ASSERT_TRUE(uploadtest::waitFor(merged));
        ASSERT_TRUE(merged->success) << uploadtest::describe(merged->error).toStdString();
        const AFFileNodePtr file = listed(QStringLiteral("0"), name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sha1(), sha1Of(bytes));
        EXPECT_EQ(file->fileSize(), bytes.size());
        EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
        EXPECT_EQ(upload().objectBytes(p.value("bucket").toString(), p.value("object").toString()), bytes);
    }
}

} // namespace
