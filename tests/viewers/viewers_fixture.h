#pragma once

// A signed-in stand-in service whose download host holds real pictures and documents, and the
// records the opener and the previews get for them.
#include "model/AFFileConstants.h"
#include "net/AFCryptoUtility.h"
#include "model/AFFileNode.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace viewerstest {

inline QByteArray jpeg(const QColor &color, int w = 1600, int h = 1200)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The colour in the middle of a widget as drawn.
inline QColor centreColour(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

inline bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// The stand-in encoding library from the build tree while it lives, with the service given its M
// key: the download-address road works.
class EncodingLibrary {
public:
    explicit EncodingLibrary(standin::RemoteTree &tree)
    {
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
        AFCryptoUtility::cleanup();
        loaded = AFCryptoUtility::mVexoEncode("key").has_value();
        tree.setMKey(AFCryptoUtility::currentMKey());
    }
    ~EncodingLibrary()
    {
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        AFCryptoUtility::cleanup();
    }
    bool loaded = false;
};

class ViewersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.start());
        svc.tree->setThumbnailSigningKey(AFThumbnailSigningKeyDefault);
        host = standin::DownloadHost::of(svc.service);
    }

    // A drive file under `parent` holding `content`, as the listing gives it.
    AFFileNodePtr addFile(const QString &name, const QByteArray &content, const QString &parent = QStringLiteral("0"))
    {
        const QString id = host->addFileWithContent(parent, name, content);
        const auto entry = svc.tree->entry(id);
        auto node = AFFileNode::create(id, parent, name);
        node->setSha1(entry->sha1);
        node->setPickCode(entry->pickCode);
        node->setFileSize(entry->size);
        // As the listing gives pictures: a small thumbnail address of its own.
        node->setThumbnailURL(node->generateImageURLWithSize(100));
        return node;
    }

    // Requests received on paths ending with `suffix`.
    int requestsEndingWith(const QString &suffix) const
    {
        int n = 0;
        for (const auto &r : svc.service.requests())
            if (r.path.endsWith(suffix))
                ++n;
        return n;
    }

    tests::SignedInService svc;
    std::shared_ptr<standin::DownloadHost> host;
};

} // namespace viewerstest
