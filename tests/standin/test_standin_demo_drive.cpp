// The drive of a local run: seeded once with the demo tree, kept in the data folder, read back by
// the next run with every change, and a saved drive that is not one is refused.
#include "tools/standin/demo_drive.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_labels.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using standin::DemoDrive;
using standin::RemoteEntry;
using standin::RemoteTree;

// Calling this a second time with the same folder plays the part of the next run: the new service
// shares nothing with the first but the files there.
std::unique_ptr<standin::VexoService> serviceOn(const QString &folder)
{
    standin::VexoService::Options options;
    options.dataFolder = folder;
    return std::make_unique<standin::VexoService>(options);
}

// Looks through everything below the root "0" first and through the recycled entries after that,
// returning the first match as a copy. A live entry therefore hides a recycled one of the same
// name, and a caller that needs a live entry has to check the recycled flag itself.
std::optional<RemoteEntry> named(RemoteTree &tree, const QString &name)
{
    for (const RemoteEntry &e : tree.descendants(QStringLiteral("0"), true)) {
        if (e.name == name)
            return e;
    }
    for (const RemoteEntry &e : tree.recycledEntries()) {
        if (e.name == name)
            return e;
    }
    return std::nullopt;
}

// Gives upper-case hex, the form the tree keeps, or an empty string when the file cannot be opened
// or read. The hash reads from the device itself, so the large image is never held in memory as a
// whole.
QString sha1OfFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

TEST(StandinDemoDrive, TheFirstRunSeedsADriveWithSomethingOfEveryKind)
{
    QTemporaryDir data;
    auto service = serviceOn(data.path());
    QString error;
    ASSERT_TRUE(DemoDrive::open(*service, &error)) << error.toStdString();
    const auto tree = RemoteTree::of(*service);

    // In "\x89PNG" the hex escape ends before the P, which is no hex digit. The disk image also
    // has an empty magic, so for that file only size and hash are compared with the tree.
    const struct {
        const char *name;
        const char *magic; // the first bytes of a file of that kind; empty for folders
    } expected[] = {
        {"文档", ""},
        {"图片", ""},
        {"2024 夏天 旅行 照片", ""},
        {"风景.png", "\x89PNG"},
        {"季度 报告 草稿.pdf", "%PDF"},
        {"提示音.wav", "RIFF"},
        {"演示 视频.avi", "RIFF"},
        {"系统镜像.iso", ""},
    };
    for (const auto &row : expected) {
        SCOPED_TRACE(row.name);
        const auto entry = named(*tree, QString::fromUtf8(row.name));
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->recycled);
        // Folders have no bytes on the download host, so the checks below would look for a file
        // that does not exist.
        if (entry->isDirectory)
            continue;
        // The bytes the download host serves are those the tree's SHA-1 and size name.
        const QString path = data.path() + QStringLiteral("/downloads/") + entry->id;
        EXPECT_EQ(QFileInfo(path).size(), entry->size);
        EXPECT_EQ(sha1OfFile(path), entry->sha1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An empty magic is a prefix of anything, so this holds for the disk image whatever it
        // starts with.
        EXPECT_TRUE(file.read(4).startsWith(row.magic));
    }

    // The large file is over 200 MiB on the drive and takes far less on the disk.
    const auto large = named(*tree, QStringLiteral("系统镜像.iso"));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size, DemoDrive::kLargeFileSize);
    EXPECT_GT(large->size, 200LL * 1024 * 1024);
    // The file information used above gives only the logical length; the space really taken needs
    // stat.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(data.path() + QStringLiteral("/downloads/") + large->id).constData(), &info), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. For a file
    // of 200 MiB the limit would be 50 MiB.
    EXPECT_LT(qint64(info.st_blocks) * 512, large->size / 4) << "written sparse";

    // A starred and labelled file, a recycled one, labels that exist.
    const auto report = named(*tree, QStringLiteral("季度 报告 草稿.pdf"));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->starred);
    ASSERT_EQ(report->labels.size(), 1);
    // Filled in the order of the label store, because the position found in this list is used
    // below as an index into the store's own list.
    QStringList labelIDs;
    for (const standin::LabelRecord &label : standin::labelStandin(*service).labels())
        labelIDs << label.id;
    EXPECT_TRUE(labelIDs.contains(report->labels.first()));
    // The drive's listings describe the label as the label store does: its name and colour.
    const QJsonArray listed = tree->listedEntryJson(*report).value(QStringLiteral("fl")).toArray();
    ASSERT_EQ(listed.size(), 1);
    const standin::LabelRecord stored = standin::labelStandin(*service).labels().at(labelIDs.indexOf(report->labels.first()));
    EXPECT_EQ(listed.at(0).toObject(), (QJsonObject{{QStringLiteral("id"), stored.id}, {QStringLiteral("name"), stored.name},
                                                    {QStringLiteral("color"), stored.color}}));
    // If name and identifier were equal, a listing that put the identifier in the name field would
    // pass the comparison above.
    EXPECT_NE(stored.name, stored.id);
    ASSERT_EQ(tree->recycledEntries().size(), 1);
    EXPECT_EQ(tree->recycledEntries().first().name, QStringLiteral("旧的 草稿.txt"));
    // Nothing here calls save, so opening the drive must have written the seeded tree by itself.
    EXPECT_TRUE(QFile::exists(DemoDrive::savedDrivePath(*service)));
}

TEST(StandinDemoDrive, TheNextRunFindsTheDriveAsItWasLeft)
{
    QTemporaryDir data;
    QString renamedID, addedID, cookie, sharedID;
    qint64 entries = 0;
    // A fixed value, so that a join time taken anew when the drive is read back would differ from
    // it.
    const qint64 sharedAt = 1700000000;
    {
        // The inner block destroys this service before the second one opens the same folder. Only
        // identifiers, the cookie and a count are carried out of it.
        auto service = serviceOn(data.path());
        QString error;
        ASSERT_TRUE(DemoDrive::open(*service, &error)) << error.toStdString();
        const auto tree = RemoteTree::of(*service);
        standin::AuthStandin &auth = standin::authStandin(*service);
        const QString demoUser = standin::AuthStandin::demoUser().userID;
        cookie = auth.openSession(demoUser);
        ASSERT_TRUE(auth.userForCookieHeader(cookie));
        renamedID = named(*tree, QStringLiteral("会议纪要.txt"))->id;
        ASSERT_TRUE(tree->rename(renamedID, QStringLiteral("会议 纪要 终稿.txt")));
        // The seeded drive already has one recycled file, so the next run must find two.
        ASSERT_TRUE(tree->recycle(named(*tree, QStringLiteral("欢迎使用.txt"))->id));
        addedID = standin::DownloadHost::of(*service)->addFileWithContent(QStringLiteral("0"), QStringLiteral("new.txt"), "new");
        tree->setNatSortOnly(named(*tree, QStringLiteral("图片"))->id, true);
        sharedID = named(*tree, QStringLiteral("音乐与视频"))->id;
        standin::familyShareStandin(*service).shareItem(demoUser, sharedID, sharedAt);
        // Counted after the last change to the tree, so a lost addition or a second seeding
        // changes the number.
        entries = tree->snapshot().value(QStringLiteral("entries")).toArray().size();
        // Saved while tree, share and session are all in their final state; the next run is
        // compared with exactly this.
        DemoDrive::save(*service);
    }
    auto service = serviceOn(data.path());
    QString error;
    ASSERT_TRUE(DemoDrive::open(*service, &error)) << error.toStdString();
    const auto tree = RemoteTree::of(*service);
    EXPECT_EQ(tree->snapshot().value(QStringLiteral("entries")).toArray().size(), entries) << "not seeded again";
    // Found by identifier, since the name is what changed.
    EXPECT_EQ(tree->entry(renamedID)->name, QStringLiteral("会议 纪要 终稿.txt"));
    EXPECT_EQ(tree->recycledEntries().size(), 2);
    EXPECT_TRUE(tree->natSortOnly(named(*tree, QStringLiteral("图片"))->id));
    // The folder the user shared with the family is in the family's list again, as it was shared.
    QList<standin::FamilyShare> own;
    // Other family members can have shares in the demo data too, so only those the demo user owns
    // are counted.
    for (const standin::FamilyShare &share : standin::familyShareStandin(*service).shares()) {
        if (share.ownerID == standin::AuthStandin::demoUser().userID)
            own << share;
    }
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.first().itemID, sharedID);
    EXPECT_EQ(own.first().joinTime, sharedAt);
    EXPECT_TRUE(tree->entry(sharedID)->familyShared);
    EXPECT_EQ(tree->entry(addedID)->sha1,
              QString::fromLatin1(QCryptographicHash::hash("new", QCryptographicHash::Sha1).toHex().toUpper()));
    // The login sessions of the last run are live again (an automatic login finds its own).
    standin::AuthStandin &auth = standin::authStandin(*service);
    ASSERT_TRUE(auth.userForCookieHeader(cookie));
    EXPECT_EQ(auth.userForCookieHeader(cookie)->userID, standin::AuthStandin::demoUser().userID);
    // Exactly the one session opened in the first run: reading it back neither drops it nor adds
    // another.
    EXPECT_EQ(auth.activeSessionCount(), 1);
    // Masks out the two read bits that must be clear. Mode 0600 leaves nothing, while 0640 would
    // leave the group bit and fail.
    EXPECT_EQ(QFileInfo(data.path() + QStringLiteral("/sessions.json")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions()) << "readable by the user only";
    // The next new item takes an identifier of its own, and the served bytes are still there.
    const QString next = tree->addFolder(QStringLiteral("0"), QStringLiteral("next"));
    // Compared as numbers, because as text "999" sorts after "1000". A counter that began again
    // after loading could hand out an identifier already in use.
    EXPECT_GT(next.toLongLong(), addedID.toLongLong());
    // The checks so far work on the objects directly; only the download below needs a listening
    // server.
    ASSERT_TRUE(service->start());
    const QUrl address(standin::DownloadHost::of(*service)->addressOf(addedID));
    httplib::Client client(address.host().toStdString(), address.port());
    auto result = client.Get(address.path(QUrl::FullyEncoded).toStdString() + "?" + address.query().toStdString());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, "new");
}

TEST(StandinDemoDrive, ASavedDriveThatIsNotOneIsRefusedAndLeftAlone)
{
    // Each row breaks one rule: text cut off in the middle, an unknown version, a missing parent,
    // a file used as a parent, and the root listed as its own child.
    const struct {
        const char *name;
        QByteArray json;
    } cases[] = {
        {"not JSON", "{\"version\": 1, \"entries\": ["},
        {"another version", R"({"version": 2, "entries": []})"},
        {"an entry without a parent", R"({"version": 1, "entries": [{"id": "1001", "name": "a"}]})"},
        {"an entry under a file", R"({"version": 1, "entries": [{"id": "1001", "parent": "0", "name": "f"},
                                                               {"id": "1002", "parent": "1001", "name": "g"}]})"},
        {"the root as an entry", R"({"version": 1, "entries": [{"id": "0", "parent": "0", "name": "r", "folder": true}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        auto service = serviceOn(data.path());
        // Written before the drive is opened, so that open finds a saved drive and does not take
        // this for a first run.
        QFile saved(DemoDrive::savedDrivePath(*service));
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write(c.json);
        // Closing flushes the bytes to disk, where open reads them, and lets the same object be
        // opened again for reading.
        saved.close();
        QString error;
        EXPECT_FALSE(DemoDrive::open(*service, &error));
        EXPECT_TRUE(error.contains(saved.fileName())) << error.toStdString();
        // A refusal must leave nothing half loaded. In the row with an entry under a file, "1001"
        // is valid by itself, yet it may not remain in the tree.
        EXPECT_TRUE(RemoteTree::of(*service)->children(QStringLiteral("0")).isEmpty());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The bytes must match exactly, so a refused drive is not replaced by a freshly seeded one
        // either.
        EXPECT_EQ(saved.readAll(), c.json) << "kept for the person to look at";
    }
}

} // namespace
