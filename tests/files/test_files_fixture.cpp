#include "tests/files/files_test_support.h"

#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

using filestest::FilesServiceTest;

namespace {

// The fixture starts every case from an empty home; the stand-in it built before keeps what it
// wrote at construction (its object store's authority, the folders of its stores), or the object
// store's https and the upload content would be lost under a running service.
TEST_F(FilesServiceTest, TheStandInsOwnFilesOutliveTheFreshHome)
{
    const QString folder = service.state().dataFolder;
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(QDir::cleanPath(folder).startsWith(QDir::cleanPath(tests::TempHome::path()) + QLatin1Char('/')));
    for (const char *made : {"/upload-certificates/authority.pem", "/object-store", "/upload-content"}) {
        SCOPED_TRACE(made);
        EXPECT_TRUE(QFile::exists(folder + QLatin1String(made)));
    }
}

} // namespace
