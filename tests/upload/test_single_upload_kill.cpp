// An upload killed at a point of its road, in a process of its own, then started again by a new
// process with the same home, with the object store holding all of the parts sent, fewer, one
// more, or nothing (the upload forgotten). No part the store holds is sent again, a forgotten
// upload is sent again as a new one, a finished one is found in the drive, and
// the drive ends with the source's bytes.
#include "tests/upload/single_upload_test_support.h"

#include "platform/file_util.h"
#include "tests/support/main_loop.h"


using uploadtest::SingleUploadTest;

namespace {

constexpr qint64 kKillPart = 16 * 1024 * 1024;

enum class StoreState { AllParts, LostLastPart, ExtraPart, Forgotten };

const char *stateName(StoreState state)
{
    switch (state) {
    case StoreState::AllParts: return "the store holds every part sent";
    case StoreState::LostLastPart: return "the store lost the last part";
    case StoreState::ExtraPart: return "the store holds one part more";
    case StoreState::Forgotten: return "the store forgot the upload";
    }
    return "";
}

class UploadKillTest : public SingleUploadTest {
protected:
    using Run = ProbeRun;

    Run runProbe(const QString &path, const QString &taskID, const QString &hook,
                 const std::function<bool(const QString &)> &killWhen = {})
    {
        return SingleUploadTest::runProbe(QStringLiteral(UPLOAD_PROBE_PATH), {path, taskID, hook}, killWhen);
    }

    // The number of PUTs each part number of an upload has had so far.
    QMap<int, int> putsByPart(const QString &uploadId, int parts) const
    {
        QMap<int, int> puts;
        for (int part = 1; part <= parts; ++part)
            puts.insert(part, partPuts(uploadId, part));
        return puts;
    }
};

TEST_F(UploadKillTest, AKilledUploadGoesOnInTheNextProcessWithoutSendingStoredPartsAgain)
{
    struct Case {
        QString hook;
        StoreState state;
    };
    QList<Case> cases;
    for (const QString &hook : {QStringLiteral("kill-before-save:2"), QStringLiteral("kill-after-save:2")}) {
        for (const StoreState state : {StoreState::AllParts, StoreState::LostLastPart, StoreState::ExtraPart, StoreState::Forgotten})
            cases << Case{hook, state};
    }
    quint32 seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hook.toStdString() + ", " + stateName(c.state));
        const QByteArray bytes = osstest::patternedBytes(2 * kKillPart + 5000, ++seed);
        const QString path = writeFile(QStringLiteral("killed-%1.bin").arg(seed), bytes);
        const QString taskID = QStringLiteral("kill-task-%1").arg(seed);
        service().clearRequests();

        const Run killed = runProbe(path, taskID, c.hook);
        ASSERT_TRUE(killed.crashed) << killed.output.toStdString();
        const QString uploadId = lastUploadId();
        ASSERT_FALSE(uploadId.isEmpty());
        ASSERT_EQ(upload().storedParts(uploadId), (QList<int>{1, 2}));

        QVariantMap parameters; // for the extra part: the object the probe's upload writes
        switch (c.state) {
        case StoreState::AllParts:
            break;
        case StoreState::LostLastPart:
            ASSERT_TRUE(upload().dropStoredPart(uploadId, 2));
            break;
        case StoreState::ExtraPart: {
            QString key;
            for (const standin::RecordedRequest &r : storeRequests()) {
                if (r.queryValue(QStringLiteral("uploadId")) == uploadId)
                    key = QUrl::fromPercentEncoding(r.path.mid(1).toUtf8());
            }
            ASSERT_FALSE(key.isEmpty());
            auto sent = uploadPart(bytes.mid(2 * kKillPart), 3, uploadId, key);
            ASSERT_TRUE(sent->value);
            break;
        }
        case StoreState::Forgotten:
            ASSERT_TRUE(upload().forgetUpload(uploadId));
            break;
        }
        const QList<int> held = upload().storedParts(uploadId);
        const QMap<int, int> putsBefore = putsByPart(uploadId, 3);

        const Run resumed = runProbe(path, taskID, QStringLiteral("run"));
        ASSERT_FALSE(resumed.crashed) << resumed.output.toStdString();
        if (c.state == StoreState::Forgotten) {
            // The unknown upload is not in the drive: the file goes again as a new upload.
            ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
            EXPECT_FALSE(resumed.output.contains(QStringLiteral("-1009"))) << resumed.output.toStdString();
            const QString newUploadId = lastUploadId();
            EXPECT_NE(newUploadId, uploadId);
            EXPECT_EQ(storedSHA1(newUploadId), sha1Of(bytes));
        } else {
            ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
            EXPECT_FALSE(resumed.output.contains(QStringLiteral("status 2 - 0"))) << "hashed again";
            const QMap<int, int> putsAfter = putsByPart(uploadId, 3);
            for (int part = 1; part <= 3; ++part) {
                if (held.contains(part)) {
                    EXPECT_EQ(putsAfter[part], putsBefore[part]) << "part " << part << " sent again";
                } else {
                    EXPECT_EQ(putsAfter[part], putsBefore[part] + 1) << "part " << part;
                }
            }
            EXPECT_EQ(storedSHA1(uploadId), sha1Of(bytes));
        }
        EXPECT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
        EXPECT_FALSE(recordExists(taskID)) << resumed.output.toStdString();
    }
}

TEST_F(UploadKillTest, AnUploadKilledDuringOrAfterItsCompletionIsFoundInTheDriveAtTheNextStart)
{
    for (const bool during : {true, false}) {
        SCOPED_TRACE(during ? "killed while the completion is answered" : "killed after the success");
        const QByteArray bytes = osstest::patternedBytes(kKillPart + 7000, during ? 201 : 202);
        const QString name = QStringLiteral("completed-%1.bin").arg(during);
        const QString path = writeFile(name, bytes);
        const QString taskID = QStringLiteral("completed-task-%1").arg(during);
        service().clearRequests();
        const int filedBefore = upload().filedObjects();
        upload().setCompletionReplyDelay(during ? 5000 : 0);
        const Run killed = runProbe(path, taskID, during ? QStringLiteral("run") : QStringLiteral("kill-after-completion"),
                                    [&](const QString &) { return during && upload().filedObjects() > filedBefore; });
        upload().setCompletionReplyDelay(0);
        ASSERT_TRUE(killed.crashed) << killed.output.toStdString();
        ASSERT_EQ(upload().contentOf(sha1Of(bytes)), bytes);
        const QString uploadId = lastUploadId();

        // A record left behind names an upload the store has finished: the next start finds the
        // file in its folder and ends at once.
        ASSERT_TRUE(recordExists(taskID)) << killed.output.toStdString();
        const Run next = runProbe(path, taskID, QStringLiteral("run"));
        EXPECT_FALSE(next.output.contains(QStringLiteral("-1009"))) << next.output.toStdString();
        ASSERT_EQ(next.exitCode, 0) << next.output.toStdString();
        EXPECT_EQ(initiations(), 1) << "a finished upload is not sent again";
        EXPECT_EQ(completions(uploadId), 1) << "nor completed again";
        int entries = 0;
        for (const standin::RemoteEntry &entry : tree().children(QStringLiteral("0")))
            entries += entry.name == name ? 1 : 0;
        EXPECT_EQ(entries, 1);
        EXPECT_FALSE(recordExists(taskID));
    }
}

} // namespace
