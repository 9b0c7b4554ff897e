#pragma once

// A main window over the stand-in service (drive, upload host and object store, download host)
// with the demo user signed in, upload panels answered by the test instead of shown, and toasts
// readable.
#include "browser/AFDriveRowRecord.h"
#include "fileactions/AFFileActionsState.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetTestSeams.h"
#include "platform/ui/open_panel.h"
#include "tests/browser/drive_page_fixture.h"
#include "tools/standin/endpoints_upload.h"
#include "ui/AFToastView.h"
#include "upload/AFUploadEngine.h"

#include <QFileInfo>
#include <QLabel>

namespace fileactionstest {

class FileActionsWindowTest : public drivetest::DrivePageTest {
protected:
    void SetUp() override
    {
        DrivePageTest::SetUp();
        AFUploadEngineStartFresh();
        platform::ui::open_panel_seam::setPresenter([this](platform::ui::OpenPanel *panel) { panels << panel; });
    }
    void TearDown() override
    {
        platform::ui::open_panel_seam::setPresenter(nullptr);
        DrivePageTest::TearDown();
        AFUploadEngineStartFresh();
        AFNetTestSeams::resetSharedState();
        qunsetenv("HALVERN_DEV_FRAMEWORKS_DIR");
        qunsetenv("HALVERN_HOST_MAP");
        AFCryptoUtility::cleanup();
    }
    // open(), then waits until the drive list holds `rows` rows.
    void openWithRows(int rows)
    {
        open();
        ASSERT_TRUE(tests::spinUntil([&] { return drive().fileDataArray().size() == rows; }));
    }
    // A list selection by names.
    void selectNamed(const QStringList &names)
    {
        QList<qint64> rows;
        for (const QString &name : names)
            rows << rowOf(name);
        drive().browserState().fileTableView->selectRows(rows, false);
    }
    // Uploads reach the stand-in's upload host and object store.
    void useUploadHost()
    {
        standin::uploadStandin(service).exportEnvironment();
        AFNetTestSeams::setTrustedCertificates({standin::uploadStandin(service).authorityPem()});
        AFUploadEngineStartFresh();
    }
    // The download-address road needs the M codec: the stand-in libecvexo, its key told to the service.
    void useCodec()
    {
        qputenv("HALVERN_DEV_FRAMEWORKS_DIR", QFileInfo(QStringLiteral(HALVERN_TEST_ECVEXO)).absolutePath().toUtf8());
        AFCryptoUtility::cleanup();
        ASSERT_TRUE(AFCryptoUtility::mVexoEncode("key"));
        tree().setMKey(AFCryptoUtility::currentMKey());
    }
    // With HALVERN_SCREENSHOT_DIR naming a folder, draws `view` (a menu, an alert) into "<name>.png".
    static void snapshotOf(QWidget *view, const QString &name)
    {
        const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !view)
            return;
        QDir().mkpath(folder);
        view->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The texts of the toasts on show.
    QStringList toasts() const
    {
        QStringList out;
        for (const AFToastView *toast : window->window()->findChildren<AFToastView *>())
            out << toast->messageLabel()->text();
        return out;
    }

    QList<QPointer<platform::ui::OpenPanel>> panels; // panels begun, in order
};

} // namespace fileactionstest
