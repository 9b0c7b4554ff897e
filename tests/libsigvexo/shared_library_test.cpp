// Loads the bundle's libsigvexo.so the way the application does and checks that it exports the
// whole table and signs like the static build.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <string>

#include "libsigvexo/sig.h"
#include "tests/libsigvexo/blob_builder.h"

namespace {

// Opens the library anew for each test and closes it afterwards.
class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = dlopen(SIGVEXO_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has failed, when there is no handle to close.
        if (handle)
            dlclose(handle);
    }
    template <typename F>
    F *symbol(const char *name)
    {
        // dlsym gives null for an unknown name, so callers have to check the pointer before
        // calling it.
        return reinterpret_cast<F *>(dlsym(handle, name));
    }
    void *handle = nullptr;
};

TEST_F(SharedLibrary, ResolvesEveryExportedName)
{
    std::ifstream list(SIGVEXO_EXPECTED_EXPORTS);
    ASSERT_TRUE(list);
    int count = 0;
    for (std::string name; std::getline(list, name);) {
        // Blank lines don't count towards the total checked below.
        if (name.empty())
            continue;
        EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
        ++count;
    }
    EXPECT_EQ(count, 35);
    // These names must stay hidden; exporting one of them makes the test fail.
    for (const char *internal : {"h_p", "_amu1", "DATA_BUF", "g_data_len", "DHASH", "XXH64", "uc_mul_table"})
        EXPECT_EQ(dlsym(handle, internal), nullptr) << internal;
}

TEST_F(SharedLibrary, SignsLikeTheStaticBuild)
{
    auto version = symbol<unsigned()>("H1_versionNumber");
    auto init = symbol<int32_t(const void *, uint32_t)>("sig_init");
    auto calc = symbol<int32_t(const void *, uint32_t, char *)>("sig_calc");
    ASSERT_TRUE(version && init && calc);
    EXPECT_EQ(version(), 602u);

    const auto record = sigtest::makeRecord(0x3C, {1, 2, 3, 4}, 0xAABBCCDD);
    // Data block 1 is missing, so both builds have to rebuild it from parity block 4.
    const sigtest::Bytes blob = sigtest::makeBlob(sigtest::chainData(record, 3 * 300), 3, 5, {4, 2, 0});
    ASSERT_EQ(init(blob.data(), uint32_t(blob.size())), 0);
    // The loaded library and the static build are each given the blob before signing.
    ASSERT_EQ(sig_init(blob.data(), uint32_t(blob.size())), 0);

    char fromShared[2048] = {}, fromStatic[2048] = {};
    ASSERT_EQ(calc("message", 7, fromShared), 42);
    ASSERT_EQ(sig_calc("message", 7, fromStatic), 42);
    EXPECT_STREQ(fromShared, fromStatic);
    // After 32 characters come the key byte 3c and the key id 0xAABBCCDD, low byte first: 32 + 2 +
    // 8 = 42.
    EXPECT_EQ(std::string(fromShared).substr(32), "3cddccbbaa");
}

} // namespace
