// From an archive in the drive to its entry in a folder: the extraction manager with the real
// windows, the contents window's "解压到", the destination window, and the drive afterwards.
#include "extract_choice_fixture.h"
#include "tests/support/qstring_printer.h"

#include "offline/AFCloudExtractManager.h"
#include "offline/extract/AFExtractClock.h"
#include "offline/extract/windows/AFCloudExtractWindowPresenter.h"
#include "offline/windows/AFClickableRowView.h"
#include "tests/support/alert_answerer.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using tests::child;

class ChoiceFlow : public tests::ExtractChoiceTest { };

// Runs the whole path: the manager pushes the extraction, polls on the test's clock, opens the
// contents window, passes the chosen entry to the destination window, and the entry arrives in
// folder A. The archive is added without makeReady, so the manager has to get it extracted by
// itself.
TEST_F(ChoiceFlow, OneEntryOfARealArchiveLandsInTheChosenFolder)
{
    const QString a = service.tree->addFolder(QStringLiteral("0"), QStringLiteral("A"));
    service.tree->addFolder(QStringLiteral("0"), QStringLiteral("B"));
    const QByteArray bytes = standin::DownloadHost::contentFor(64 * 1024, 11);
    QString fileID;
    // The contents window lists the archive's root, so the two nested paths show up as the folders
    // "__MACOSX" and "docs". That puts "keep.bin" in row 2.
    const QString pickCode = addArchive({{QStringLiteral("__MACOSX/._keep.bin"), "m"},
                                         {QStringLiteral("docs/readme.txt"), "r"},
                                         {QStringLiteral("keep.bin"), bytes}},
                                        QStringLiteral("资料.zip"), &fileID);
    // The test keeps its own pointer to the clock it gives the manager, so that it can move time
    // forward itself.
    auto clock = std::make_shared<AFExtractManualClock>();
    auto manager = std::make_shared<AFCloudExtractManager>(
        AFCloudExtractManager::Options{std::make_shared<AFCloudExtractWindowPresenter>(), clock});
    auto file = std::make_shared<AFFileNode>();
    file->setFileID(fileID);
    file->setFileName(QStringLiteral("资料.zip"));
    file->setPickCode(pickCode);
    manager->startExtractProcess(file);
    // Time is moved only after the progress controller exists; before that there is nothing to
    // poll for.
    ASSERT_TRUE(tests::spinUntil([&] { return manager->progressControllers().size() == 1; }));

    QWidget *contents = nullptr;
    // At most ten steps of one second on the manual clock. Each is followed by up to 300 ms of
    // event loop for the replies, so a failure takes about three real seconds.
    for (int i = 0; i < 10 && !contents; ++i) {
        clock->advance(1.0);
        tests::spinUntil(
            [&] { return (contents = tests::visibleWindow(QStringLiteral("extractFileSelectionWindow"))) != nullptr; },
            std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(contents) << "the contents window opens once the archive is ready";
    EXPECT_EQ(contents->windowTitle(), QStringLiteral("资料.zip"));
    // Row 2 is the last of the three, so the other labels can be read once it exists.
    ASSERT_TRUE(tests::spinUntil([&] { return child<QLabel>(contents, QStringLiteral("nameLabel_2")) != nullptr; }));
    EXPECT_EQ(child<QLabel>(contents, QStringLiteral("nameLabel_0"))->text(), QStringLiteral("__MACOSX"));
    EXPECT_EQ(child<QLabel>(contents, QStringLiteral("nameLabel_2"))->text(), QStringLiteral("keep.bin"));
    QTest::mouseClick(child<QPushButton>(contents, QStringLiteral("extractButton_2")), Qt::LeftButton);
    EXPECT_FALSE(contents->isVisible()) << "the manager closes it once entries are chosen";

    QWidget *destination = nullptr;
    ASSERT_TRUE(tests::spinUntil(
        [&] { return (destination = tests::visibleWindow(QStringLiteral("extractDestinationWindow"))) != nullptr; }));
    // The folders arrive after the window is visible. Without this wait row_0 might not exist yet
    // when it is double-clicked.
    ASSERT_TRUE(tests::spinUntil([&] {
        auto *label = child<QLabel>(destination, QStringLiteral("label_0"));
        return label && label->text() == QStringLiteral("📁 A");
    }));
    QTest::mouseDClick(child<AFClickableRowView>(destination, QStringLiteral("row_0")), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] {
        return child<QLabel>(destination, QStringLiteral("pathLabel"))->text() == QStringLiteral("根目录 > A");
    }));
    // Has to exist before the click, because the alert it records is a result of that click.
    tests::AlertAnswerer alerts;
    QTest::mouseClick(child<QPushButton>(destination, QStringLiteral("extractButton")), Qt::LeftButton);
    ASSERT_TRUE(tests::spinUntil([&] { return childNamed(a, QStringLiteral("keep.bin")).has_value(); }));
    ASSERT_TRUE(tests::spinUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown.first(), QStringLiteral("解压任务已提交|文件将解压到: A"));
    ASSERT_TRUE(
        tests::spinUntil([&] { return tests::visibleWindow(QStringLiteral("extractDestinationWindow")) == nullptr; }));

    const auto landed = childNamed(a, QStringLiteral("keep.bin"));
    // sha1Of gives lower-case hex digits and the drive entry holds upper-case ones, hence toUpper.
    EXPECT_EQ(landed->sha1, QString::fromLatin1(tests::sha1Of(bytes)).toUpper());
    EXPECT_EQ(standin::DownloadHost::of(service.service)->contentOf(landed->id), bytes);
    EXPECT_EQ(service.tree->children(a).size(), 1) << "only the chosen entry";
    // The last submission is the one made by the click above.
    const QByteArray body = requests(QStringLiteral("/files/add_extract_file")).last().body;
    EXPECT_TRUE(body.contains("extract_file%5B0%5D=keep.bin")) << body.constData();
    EXPECT_TRUE(manager->progressControllers().isEmpty());
}

} // namespace
