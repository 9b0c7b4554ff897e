#pragma once

// What the contents and destination window tests share: the signed-in stand-in, archives made
// ready for listing, and lookups of controls by object name.
#include "offline/extract/AFCloudExtractRequests.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_extract.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QWidget>

#include <gtest/gtest.h>

namespace tests {

template <typename T>
T *child(QWidget *window, const QString &name)
{
    return window ? window->findChild<T *>(name) : nullptr;
}

// The visible top-level window of that object name, or none.
inline QWidget *visibleWindow(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    return nullptr;
}

inline QByteArray sha1Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

class ExtractChoiceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }

    // An archive in the drive's root (not extracted yet); its pick code.
    QString addArchive(const QList<standin::ArchiveItem> &items, const QString &name = QStringLiteral("s.zip"),
                       QString *fileID = nullptr)
    {
        const QByteArray bytes = standin::makeArchive(standin::ArchiveFormat::Zip, items);
        const QString id
            = standin::DownloadHost::of(service.service)->addFileWithContent(QStringLiteral("0"), name, bytes);
        if (fileID)
            *fileID = id;
        return service.tree->entry(id)->pickCode;
    }

    // Has the service extract the archive until it is ready for listing.
    void makeReady(const QString &pickCode)
    {
        bool pushed = false;
        AFCloudExtractRequests::pushExtractTask(pickCode, std::nullopt,
                                                [&](int, const platform::OptionalError &) { pushed = true; });
        EXPECT_TRUE(spinUntil([&] { return pushed; }));
        int status = 0;
        for (int i = 0; i < 10 && status != 4; ++i) {
            bool answered = false;
            AFCloudExtractRequests::checkExtractStatus(pickCode, [&](int s, qint64, const platform::OptionalError &) {
                status = s;
                answered = true;
            });
            EXPECT_TRUE(spinUntil([&] { return answered; }));
        }
        EXPECT_EQ(status, 4);
    }

    // An archive the service has finished extracting.
    QString readyArchive(const QList<standin::ArchiveItem> &items, const QString &name = QStringLiteral("s.zip"),
                         QString *fileID = nullptr)
    {
        const QString pickCode = addArchive(items, name, fileID);
        makeReady(pickCode);
        return pickCode;
    }

    // The drive entry named `name` under `folderID`, if any.
    std::optional<standin::RemoteEntry> childNamed(const QString &folderID, const QString &name) const
    {
        for (const standin::RemoteEntry &e : service.tree->children(folderID))
            if (e.name == name)
                return e;
        return std::nullopt;
    }

    QList<standin::RecordedRequest> requests(const QString &path) const { return service.requests(path); }

    SignedInService service;
};

} // namespace tests
