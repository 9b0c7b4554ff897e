#include "platform/dynamic_library.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

using platform::DynamicLibrary;

TEST(DynamicLibrary, MissingFileGivesTheLoaderErrorText)
{
    QString why;
    EXPECT_FALSE(DynamicLibrary::open("/nonexistent/libnothing.so", &why).has_value());
    EXPECT_TRUE(why.contains("libnothing.so")) << why.toStdString();
    EXPECT_TRUE(why.contains("No such file")) << why.toStdString();
}

TEST(DynamicLibrary, NotALibraryGivesTheLoaderErrorText)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/libfake.so";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not an ELF file");
    file.close();
    QString why;
    EXPECT_FALSE(DynamicLibrary::open(path, &why).has_value());
    EXPECT_TRUE(why.contains(path)) << why.toStdString();
}

TEST(DynamicLibrary, RealLibraryResolvesSymbols)
{
    QString why;
    auto zlib = DynamicLibrary::open("libz.so.1", &why);
    ASSERT_TRUE(zlib.has_value()) << why.toStdString();
    EXPECT_TRUE(why.isEmpty());
    using ZlibVersion = const char *(*)();
    auto zlibVersion = zlib->function<ZlibVersion>("zlibVersion");
    ASSERT_NE(zlibVersion, nullptr);
    EXPECT_EQ(QByteArray(zlibVersion()).left(2), "1.");

    EXPECT_EQ(zlib->symbol("no_such_symbol_here", &why), nullptr);
    EXPECT_TRUE(why.contains("no_such_symbol_here")) << why.toStdString();
}
