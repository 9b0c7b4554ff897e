/*
 * Writes a small tree of files to a temporary folder, queues it in an upload manager and looks up
 * what arrived in the remote tree. A test calls launch and writePhotos before addPhotos, which
 * uses the manager from the one and the localRoot from the other. Lookups then walk by name from a
 * destination folder's identifier, and the bytes returned by writePhotos serve as the expected
 * contents.
 */
#pragma once
// Folder uploads against the stand-in: the upload manager with the folder upload scheduler and
// real upload operations, and a small photo tree on disk.
#include "tests/upload/single_upload_test_support.h"

#include "tests/upload/oss_test_support.h"
#include "upload/AFDragUploadHandler.h"
#include "upload/AFFolderUploadScheduler.h"
#include "upload/AFUploadManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

namespace uploadtest {

inline constexpr qint64 kLarge = 20LL * 1024 * 1024; // exactly the large-file size

class FolderUploadStandinTest : public SingleUploadTest {
protected:
    void TearDown() override
    {
        // The fixture drops its manager before the base class takes down what it set up. A test
        // that still holds the pointer from launch() keeps the manager alive past this point.
        manager.reset();
        SingleUploadTest::TearDown();
    }
    std::shared_ptr<AFUploadManager> launch()
    {
        AFUploadManager::Options options;
        options.schedulerFactory = AFFolderUploadScheduler::factory();
        manager = AFUploadManager::create(options);
        return manager;
    }
    // Photos/{a.txt, 2023/{b.txt, big.bin, Jan/{c.txt, d.txt}}} on disk; name -> bytes.
    QHash<QString, QByteArray> writePhotos()
    {
        // Each file has its own seed and size, so contents that end up under the wrong name do not
        // compare equal.
        const QHash<QString, QByteArray> contents{
            {QStringLiteral("Photos/a.txt"), osstest::patternedBytes(3000, 1)},
            {QStringLiteral("Photos/2023/b.txt"), osstest::patternedBytes(5000, 2)},
            {QStringLiteral("Photos/2023/big.bin"), osstest::patternedBytes(kLarge, 3)},
            {QStringLiteral("Photos/2023/Jan/c.txt"), osstest::patternedBytes(7000, 4)},
            {QStringLiteral("Photos/2023/Jan/d.txt"), osstest::patternedBytes(9000, 5)},
        };
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const QString path = local.filePath(it.key());
            // The hash gives its entries in no fixed order, so each file makes its own missing
            // parent folders; mkpath also succeeds when they exist.
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        localRoot = local.filePath(QStringLiteral("Photos"));
        return contents;
    }
    AFTransferTaskPtr addPhotos(const QString &destination)
    {
        const AFFileNodePtr tree = AFDragUploadHandler::buildFileTreeFromLocalPath(localRoot);
        AFDragUploadHandler::setupRemotePathForFileTree(tree, QStringLiteral("Photos"));
        manager->addFolderUploadTask(QStringLiteral("Photos"), localRoot, destination, tree);
        // The last task in the list is taken as the one just added; an empty list gives null.
        return manager->allTasks().isEmpty() ? nullptr : manager->allTasks().last();
    }
    std::optional<standin::RemoteEntry> child(const QString &folderID, const QString &name)
    {
        for (const auto &entry : tree().children(folderID)) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    }
    // The remote entry at "Photos/2023/b.txt" under `destination`.
    std::optional<standin::RemoteEntry> at(const QString &destination, const QString &path)
    {
        // Each entry found becomes the folder for the next part: "Photos/2023/b.txt" looks up
        // Photos in the destination, 2023 in Photos, then b.txt in 2023. The first missing part
        // ends the walk with nullopt.
        QString folder = destination;
        std::optional<standin::RemoteEntry> entry;
        for (const QString &part : path.split(QLatin1Char('/'))) {
            entry = child(folder, part);
            if (!entry)
                return std::nullopt;
            folder = entry->id;
        }
        return entry;
    }

    std::shared_ptr<AFUploadManager> manager;
    QTemporaryDir local;
    QString localRoot;
};

} // namespace uploadtest
