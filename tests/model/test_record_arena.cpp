// The arena of a large listing's records: records in chunk order, each chunk given back when its
// last record goes after the arena, from whichever thread frees it.
#include "model/AFFileNode.h"
#include "model/AFRecordArena.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::uintptr_t chunkOf(const void *pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer) & ~std::uintptr_t(AFRecordArena::kChunkSize - 1);
}

// Whether the page at `address` is still mapped (msync refuses unmapped memory).
bool isMapped(std::uintptr_t address)
{
    const std::uintptr_t page = address & ~std::uintptr_t(sysconf(_SC_PAGESIZE) - 1);
    return msync(reinterpret_cast<void *>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

AFFileNodePtr newRecord(AFRecordArena &arena, int id)
{
    auto node = std::allocate_shared<AFFileNode>(AFRecordArena::Allocator<AFFileNode>(&arena));
    node->setFileID(QString::number(id));
    return node;
}

TEST(RecordArenaTest, ChunksAreGivenBackWithTheirLastRecordAfterTheArena)
{
    std::vector<AFFileNodePtr> records;
    {
        AFRecordArena arena;
        // More records than one chunk holds.
        const int count = int(2 * AFRecordArena::kChunkSize / sizeof(AFFileNode));
        for (int i = 0; i < count; ++i)
            records.push_back(newRecord(arena, i));
    }
    const std::uintptr_t first = chunkOf(records.front().get());
    const std::uintptr_t last = chunkOf(records.back().get());
    ASSERT_NE(first, last);
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_NE(records[i].get(), records[i - 1].get());
        EXPECT_EQ(records[i]->fileID(), QString::number(i));
    }
    ASSERT_TRUE(isMapped(first));
    ASSERT_TRUE(isMapped(last));

    // Every record of the first chunk but one goes: the chunk stays for the one.
    std::vector<AFFileNodePtr> firstChunk, rest;
    for (AFFileNodePtr &record : records)
        (chunkOf(record.get()) == first ? firstChunk : rest).push_back(std::move(record));
    records.clear();
    AFFileNodePtr survivor = firstChunk.back();
    firstChunk.clear();
    EXPECT_TRUE(isMapped(first));
    EXPECT_EQ(survivor->fileID(), QStringLiteral("%1").arg(survivor->fileID().toInt()));

    // The last of them goes on another thread: the chunk is given back, the others stay.
    std::thread([record = std::move(survivor)]() mutable { record.reset(); }).join();
    EXPECT_FALSE(isMapped(first));
    EXPECT_TRUE(isMapped(last));
    rest.clear();
    EXPECT_FALSE(isMapped(last));
}

TEST(RecordArenaTest, AChunkOutlivesItsRecordsWhileTheArenaStillHandsOutFromIt)
{
    AFRecordArena arena;
    AFFileNodePtr first = newRecord(arena, 1);
    const std::uintptr_t chunk = chunkOf(first.get());
    first.reset();
    EXPECT_TRUE(isMapped(chunk)); // the arena still hands out from it
    AFFileNodePtr second = newRecord(arena, 2);
    EXPECT_EQ(chunkOf(second.get()), chunk);
    second.reset();
    EXPECT_TRUE(isMapped(chunk));
}

TEST(RecordArenaTest, ArenaRecordsAreSharedAsAnyOtherAndLinkAsParents)
{
    AFRecordArena arena;
    AFFileNodePtr parent = newRecord(arena, 1);
    AFFileNodePtr child = newRecord(arena, 2);
    parent->addChild(child);
    EXPECT_EQ(child->parent(), parent);
    std::weak_ptr<AFFileNode> weak = parent;
    parent.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(child->parent());
}

} // namespace
