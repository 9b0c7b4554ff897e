/*
 * Gives each test a fresh upload engine and a temporary folder for its files, and turns the
 * store's callback loads into plain return values. SetUp resets the home before it restarts the
 * engine; TearDown lets the store finish and then restarts the engine again. Tests save a record,
 * often a changed copy of the valid one, and read it back with load, which spins the main loop
 * until the store has answered.
 */
#pragma once

// The resume store's tests: a valid single-file record, and a fixture that starts the upload
// engine afresh in a temporary home and loads records through the store.
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadResumeManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace resumestoretest {

// The fields agree with each other: 10 segments of the minimum size make the total size, and 3
// finished segments match 3 ETags and 3 segments' worth of transferred bytes. A test that changes
// one field breaks just that relation.
inline AFUploadResumeDataPtr validRecord(const QString &taskID = QStringLiteral("task-1"), const QString &path = QStringLiteral("/tmp/f.bin"))
{
    auto record = std::make_shared<AFUploadResumeData>();
    record->taskID = taskID;
    record->fileName = QStringLiteral("f.bin");
    record->localPath = path;
    record->totalSize = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->totalSegments = 10;
    record->segmentSize = AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->currentSegment = 3;
    record->uploadedETags = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    record->transferredBytes = 3 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->uploadId = QStringLiteral("UP1");
    return record;
}

class ResumeStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::TempHome::reset();
        AFUploadEngineStartFresh();
        m_files = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override
    {
        // Queued store work ends before the engine under it is replaced.
        store()->waitUntilIdle();
        AFUploadEngineStartFresh();
    }
    std::shared_ptr<AFUploadResumeManager> store() { return AFUploadResumeManager::sharedManager(); }
    QString writeFile(const QString &name, qint64 size)
    {
        const QString path = m_files->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing data; the new bytes read as zeros.
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    AFUploadResumeDataPtr load(const QString &identifier, platform::OptionalError *error = nullptr)
    {
        return load(*store(), identifier, error);
    }
    // The record as `from`, a store of the test's own, reads it.
    static AFUploadResumeDataPtr load(AFUploadResumeManager &from, const QString &identifier,
                                      platform::OptionalError *error = nullptr)
    {
        // The flag ends the wait, not the pointer, so a load that answers with a null record still
        // counts as finished.
        bool done = false;
        AFUploadResumeDataPtr loaded;
        from.loadSingleFileResumeData(identifier, [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &e) {
            loaded = record;
            if (error)
                *error = e;
            done = true;
        });
        EXPECT_TRUE(tests::spinUntil([&] { return done; }));
        return loaded;
    }
    std::unique_ptr<QTemporaryDir> m_files;
};

} // namespace resumestoretest
