// The stand-in's download host serves what uploads filed: a file uploaded through the service is
// downloaded with the same bytes, and a SHA-1 that is no SHA-1 never names a path.
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_upload.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class StandinDownloads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }

    // Status and body of a GET of the download address of `id`.
    std::pair<int, std::string> fetch(const QString &id)
    {
        const QUrl address(standin::DownloadHost::of(service)->addressOf(id));
        httplib::Client client(QStringLiteral("http://%1:%2").arg(address.host()).arg(address.port()).toStdString());
        auto result = client.Get(address.path(QUrl::FullyEncoded).toStdString() + "?" + address.query().toStdString());
        return result ? std::pair(result->status, result->body) : std::pair(0, std::string());
    }

    standin::VexoService service;
};

TEST_F(StandinDownloads, AnUploadedFileIsServedWithItsBytesAndAForgedSHA1NamesNoPath)
{
    const QByteArray bytes = standin::DownloadHost::contentFor(300 * 1024, 7);
    const QString uploaded = standin::uploadStandin(service).addContent(QStringLiteral("0"), QStringLiteral("up.bin"), bytes);
    ASSERT_FALSE(uploaded.isEmpty());
    const auto [status, body] = fetch(uploaded);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(QByteArray::fromStdString(body), bytes);

    // A file of the host's own folder, named by a "SHA-1" an instant upload could send.
    QFile planted(service.state().dataFolder + QStringLiteral("/downloads/secret"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not yours");
    planted.close();
    const auto tree = standin::RemoteTree::of(service);
    const struct {
        const char *what;
        QString sha1;
    } forged[] = {
        {"a path out of the content folder", QStringLiteral("../downloads/secret")},
        {"lower-case hex of the right length", QString::fromLatin1(QByteArray(40, 'a'))},
        {"no SHA-1 at all", QString()},
    };
    for (const auto &row : forged) {
        SCOPED_TRACE(row.what);
        const QString id = tree->addFile(QStringLiteral("0"), QStringLiteral("x.bin"), 9, row.sha1);
        EXPECT_EQ(fetch(id).first, 404);
    }
}

} // namespace
