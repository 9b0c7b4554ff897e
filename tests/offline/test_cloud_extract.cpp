// Which drive files count as archives for the extraction in the cloud.
#include "offline/AFCloudExtractManager.h"

#include <gtest/gtest.h>

namespace {

// Checks that isCompressedFile goes by the extension of a node's name, in either letter case, and
// answers false for folders, unlisted extensions and a null node. The helper builds a node with
// just a name and a folder flag, and one table drives the test.
AFFileNodePtr file(const QString &name, bool folder = false)
{
    auto node = std::make_shared<AFFileNode>();
    node->setFileName(name);
    node->setIsDirectory(folder);
    return node;
}

TEST(CloudExtractManager, ArchivesByExtensionOfFilesOnly)
{
    // Only the last extension decides, so photo.zip.jpg is no archive, and a bare "zip" has no
    // extension to match.
    const struct {
        const char *name;
        bool folder;
        bool archive;
    } cases[] = {
        {"a.zip", false, true},     {"B.RAR", false, true},   {"c.7z", false, true},   {"d.tar", false, true},
        {"e.tar.gz", false, true},  {"f.bz2", false, true},   {"g.xz", false, true},   {"h.ISO", false, true},
        {"archive.zip", true, false}, {"zip", false, false},  {"notes.txt", false, false},
        {"photo.zip.jpg", false, false}, {"", false, false},  {"a.tgz", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFCloudExtractManager::isCompressedFile(file(QString::fromUtf8(c.name), c.folder)), c.archive);
    }
    EXPECT_FALSE(AFCloudExtractManager::isCompressedFile(nullptr));
}

} // namespace
