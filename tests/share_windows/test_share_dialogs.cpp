// The access-code dialog and the share confirm dialog, run as the application-modal windows they
// are; the test acts inside the modal session.
#include "tests/share_windows/share_window_fixture.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/screenshot.h"

#include "share/windows/AFAccessCodeDialog.h"
#include "share/windows/AFShareConfirmDialog.h"

#include "platform/test_seams.h"
#include "platform/ui/modal.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sharetest::whenModal;

// The dialogs draw symbol images from the bundle's Resources.
class DialogTest : public testing::Test {
protected:
    void SetUp() override { sharetest::useSourceBundle(); }
    void TearDown() override { platform::test_seams::setMainBundlePath(QString()); }
};
// The two suites differ only in name, which groups their tests; the set-up is the same for both.
class AccessCodeDialog : public DialogTest {};
class ShareConfirmDialog : public DialogTest {};

// Notes each callback as one line of text, so a single comparison checks which callbacks came, how
// often and in what order. An empty list means the dialog reported nothing.
struct CodeRecorder : AFAccessCodeDialogDelegate {
    QStringList events;
    void accessCodeDialogDidConfirm(const QString &code) override { events << QStringLiteral("confirm:") + code; }
    void accessCodeDialogDidCancel() override { events << QStringLiteral("cancel"); }
};

struct ConfirmRecorder : AFShareConfirmDialogDelegate {
    QStringList events;
    void shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog) override
    {
        // The value is read back from the dialog, so the event also shows that what setValue
        // stored is there when the delegate is called.
        events << QStringLiteral("confirm:") + dialog.value(QStringLiteral("fileIDs")).toString();
    }
    void shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog) override
    {
        events << QStringLiteral("cancel:") + dialog.value(QStringLiteral("fileIDs")).toString();
    }
};

template <typename T>
T *find(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    // An ASSERT cannot stand in a function that returns a value, so a missing child is reported by
    // name and the null pointer still goes back to the caller.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(AccessCodeDialog, RefusesBadCodesUntilRetypedThenReturnConfirms)
{
    auto recorder = std::make_shared<CodeRecorder>();
    // Without a code to start from, the field opens empty and shows its placeholder.
    AFAccessCodeDialog dialog(std::nullopt);
    dialog.setDelegate(recorder);
    QStringList seen;
    // Runs while showDialog() is blocking. It only collects what it sees; the comparison is made
    // once the dialog has returned.
    whenModal(QStringLiteral("accessCodeDialog"), [&](QWidget *window) {
        auto *field = find<QLineEdit>(window, "codeField");
        auto *error = find<QLabel>(window, "errorLabel");
        seen << field->text() << field->placeholderText() << window->windowTitle();
        // Three characters, one of them an underscore: both rules are broken, and the message is
        // the one about length, so length is checked first. The window stays open, and the next
        // edit clears the message.
        QTest::keyClicks(field, QStringLiteral("ab_"));
        QTest::keyClick(field, Qt::Key_Return);
        seen << error->text() << QString::number(window->isVisible());
        QTest::keyClick(field, Qt::Key_Backspace);
        seen << error->text();
        // After the Backspace "ab" is left, so the field now reads "abc d". Five characters are
        // long enough, and the space brings the other message.
        QTest::keyClicks(field, QStringLiteral("c d"));
        find<QPushButton>(window, "confirmButton")->click();
        seen << error->text();
        field->clear();
        // Four characters, just enough. Chinese characters and full-width digits pass as letters
        // and digits.
        field->insert(QStringLiteral("密码１２"));
        tests::screenshot(window, QStringLiteral("access_code_dialog"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    dialog.showDialog();
    EXPECT_EQ(seen, (QStringList{QString(), QStringLiteral("请输入4-8位访问码"), QStringLiteral("设置自定义访问码"),
                                 QStringLiteral("访问码长度必须为4-8位"), QStringLiteral("1"), QString(),
                                 QStringLiteral("访问码只能包含字母和数字")}));
    // A single event: the two refused attempts never reached the delegate.
    EXPECT_EQ(recorder->events, QStringList{QStringLiteral("confirm:密码１２")});
    EXPECT_FALSE(dialog.window()->isVisible());
    EXPECT_EQ(platform::ui::modalWindow(), nullptr);
}

// Escape in the field counts as cancelling and is reported. Closing from the title bar reports
// nothing, so a caller has to notice that showDialog() returned without an event. The modal
// session ends in each case.
TEST_F(AccessCodeDialog, CancelAndEscapeReportAndTheCloseButtonReportsNothing)
{
    enum class Way { Cancel, Escape, CloseButton };
    struct Case {
        const char *name;
        Way way;
        QStringList events;
    };
    for (const Case &c : {Case{"cancel", Way::Cancel, {QStringLiteral("cancel")}},
                          Case{"Escape in the field", Way::Escape, {QStringLiteral("cancel")}},
                          Case{"close button", Way::CloseButton, {}}}) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<CodeRecorder>();
        AFAccessCodeDialog dialog(QStringLiteral("old1"));
        dialog.setDelegate(recorder);
        QString shown;
        whenModal(QStringLiteral("accessCodeDialog"), [&](QWidget *window) {
            shown = find<QLineEdit>(window, "codeField")->text();
            if (c.way == Way::CloseButton)
                window->close();
            else if (c.way == Way::Escape)
                QTest::keyClick(find<QLineEdit>(window, "codeField"), Qt::Key_Escape);
            else
                find<QPushButton>(window, "cancelButton")->click();
        });
        dialog.showDialog();
        EXPECT_EQ(shown, QStringLiteral("old1"));
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_EQ(platform::ui::modalWindow(), nullptr);
    }
}

TEST_F(ShareConfirmDialog, ConfirmNeedsTheAgreementTicked)
{
    auto recorder = std::make_shared<ConfirmRecorder>();
    // The map and the value set below are kept apart: fileInfo() gives back the map, while the
    // delegate reads "fileIDs" through value().
    auto dialog = std::make_shared<AFShareConfirmDialog>(QVariantMap{{QStringLiteral("file_ids"), QStringLiteral("11,22")}});
    dialog->setDelegate(recorder);
    dialog->setValue(QStringLiteral("fileIDs"), QStringLiteral("11,22"));
    tests::AlertAnswerer answerer;
    QStringList steps;
    whenModal(QStringLiteral("shareConfirmDialog"), [&](QWidget *window) {
        auto *box = find<QCheckBox>(window, "agreeCheckbox");
        // The box starts out ticked, so the test first has to untick it to reach the refusal.
        steps << QString::number(box->isChecked()) << window->windowTitle();
        tests::screenshot(window, QStringLiteral("share_confirm_dialog"));
        // A click on the agreement's name only toggles the box.
        QTest::mouseClick(find<QLabel>(window, "agreementText"), Qt::LeftButton);
        steps << QString::number(box->isChecked());
        // With the box unticked, confirming only raises the alert: the window is still visible and
        // no event has been noted, hence the "1" and "0" that end the list.
        find<QPushButton>(window, "confirmButton")->click(); // the alert is answered inside
        steps << QString::number(window->isVisible()) << QString::number(recorder->events.size());
        box->click();
        // With the box ticked again, Return confirms even though the focus is on the box and not
        // on a button.
        QTest::keyClick(box, Qt::Key_Return);
    });
    dialog->showWindow();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("1"), QStringLiteral("信息提示"), QStringLiteral("0"), QStringLiteral("1"),
                                  QStringLiteral("0")}));
    EXPECT_EQ(answerer.shown, QStringList{QStringLiteral("提示|请先阅读并同意分享服务协议")});
    EXPECT_EQ(recorder->events, QStringList{QStringLiteral("confirm:11,22")});
    // Set by confirming, not by the tick alone: the test below finds it false after a close that
    // left the box ticked.
    EXPECT_TRUE(dialog->ignoreWarn());
    EXPECT_EQ(dialog->fileInfo().value(QStringLiteral("file_ids")).toString(), QStringLiteral("11,22"));
    EXPECT_EQ(platform::ui::modalWindow(), nullptr);
}

TEST_F(ShareConfirmDialog, CancelAndCloseEndTheLoop)
{
    struct Case {
        const char *name;
        bool untick;
        bool closeByTitleBar;
        QStringList events;
    };
    // The first case shows that the agreement is needed only to confirm; cancelling works without
    // it and is reported. The title bar again reports nothing.
    const QList<Case> cases = {
        {"cancel with the box unticked", true, false, {QStringLiteral("cancel:7")}},
        {"close button", false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<ConfirmRecorder>();
        auto dialog = std::make_shared<AFShareConfirmDialog>(QVariantMap{});
        dialog->setDelegate(recorder);
        dialog->setValue(QStringLiteral("fileIDs"), QStringLiteral("7"));
        whenModal(QStringLiteral("shareConfirmDialog"), [&](QWidget *window) {
            if (c.untick)
                find<QCheckBox>(window, "agreeCheckbox")->click();
            if (c.closeByTitleBar)
                window->close();
            else
                find<QPushButton>(window, "cancelButton")->click();
        });
        std::weak_ptr<AFShareConfirmDialog> weak = dialog;
        dialog->showWindow();
        EXPECT_EQ(recorder->events, c.events);
        EXPECT_FALSE(dialog->ignoreWarn());
        EXPECT_EQ(platform::ui::modalWindow(), nullptr);
        // The opener lets go right after showWindow: the dialog goes.
        dialog.reset();
        // Whatever kept the dialog alive during its modal session must be gone when showWindow()
        // returns, so the opener's pointer is the last one.
        EXPECT_TRUE(weak.expired());
    }
}

} // namespace
