/*
 * Drives an open panel's dialog with key and mouse events and checks what its completion reports.
 * The fixture fills a temporary folder, begins a panel on it and finds the dialog among the
 * top-level widgets, so begin has to come before dialog(). The file model reads the folder in the
 * background, so a row is waited for before it is clicked. Responses are gathered in a list, which
 * makes a completion that runs twice visible. The tests cover accepting, closing, the window's
 * title and the confirming button's word.
 */
#include "platform/ui/modal.h"
#include "platform/ui/open_panel.h"

#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A real dialog over a folder holding "a.txt", "b.txt" and the folder "sub", driven with key and
// mouse events as a user drives it.
class OpenPanelTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a folder that is not complete.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *name : {"a.txt", "b.txt"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    }

    // Callers vary only what may be chosen. Several items may be selected in each of these panels,
    // though the tests choose one at a time.
    std::unique_ptr<OpenPanel> makePanel(bool files, bool folders)
    {
        OpenPanel::Options options;
        options.title = QStringLiteral("上传");
        options.prompt = QStringLiteral("上传");
        options.canChooseFiles = files;
        options.canChooseDirectories = folders;
        options.allowsMultipleSelection = true;
        options.directory = m_dir.path();
        return std::make_unique<OpenPanel>(options);
    }

    void begin(OpenPanel &panel)
    {
        // Appends the response but replaces the URLs: the count shows how often the completion
        // ran, and m_urls holds what the last call brought. The lambda uses the fixture, which
        // outlives the panels the tests make.
        panel.begin([this](int response, const QList<QUrl> &urls) {
            m_responses << response;
            m_urls = urls;
        });
    }

    // Asks for visibility as well as the name, because a closed dialog may still exist. Null
    // therefore means that no panel is on screen.
    static QFileDialog *dialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("openPanel") && widget->isVisible())
                return qobject_cast<QFileDialog *>(widget);
        return nullptr;
    }

    // "listView", like "fileNameEdit" further down, is a name inside Qt's own file dialog; a
    // native dialog has no such child widgets to find.
    static QListView *list(QFileDialog *dialog) { return dialog->findChild<QListView *>(QStringLiteral("listView")); }

    static QPushButton *acceptButton(QFileDialog *dialog)
    {
        auto *box = dialog->findChild<QDialogButtonBox *>();
        // Looked up by its standard role, since its text is the panel's prompt.
        return box->button(QDialogButtonBox::Open);
    }

    // The row of `name` once the file model has read the folder.
    static QModelIndex rowOf(QFileDialog *dialog, const QString &name)
    {
        // Stays invalid when the row does not turn up in time, which callers have to check.
        QModelIndex found;
        tests::spinUntil([&] {
            // View, model and root are fetched anew on each try, as rows arrive while the loop
            // spins.
            QListView *view = list(dialog);
            auto *model = qobject_cast<QFileSystemModel *>(view->model());
            if (!model)
                return false;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row)
                if (model->index(row, 0, root).data().toString() == name) {
                    found = model->index(row, 0, root);
                    return true;
                }
            return false;
        });
        return found;
    }

    static void click(QFileDialog *dialog, const QString &name)
    {
        const QModelIndex index = rowOf(dialog, name);
        // A failed ASSERT leaves this helper only; the caller goes on and fails at a later check.
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        QListView *view = list(dialog);
        // visualRect is in the viewport's coordinates, so the viewport and not the list gets the
        // click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Removes the folder and its files when the fixture is destroyed.
    QTemporaryDir m_dir;
    QList<int> m_responses;
    QList<QUrl> m_urls;
};

} // namespace

TEST_F(OpenPanelTest, EveryWayOfAcceptingHandsTheChoiceOnOnce)
{
    struct Case {
        const char *name;
        bool files;
        bool folders;
        std::function<void(QFileDialog *)> accept;
        const char *chosen;
    };
    const Case cases[] = {
        {"double click on a file", true, false,
         [](QFileDialog *d) {
             const QModelIndex index = rowOf(d, QStringLiteral("a.txt"));
             ASSERT_TRUE(index.isValid());
             QListView *view = list(d);
             const QPoint at = view->visualRect(index).center();
             // A user's double click starts with a plain click, which selects the row; the second
             // one at the same point then accepts it.
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
         },
         "a.txt"},
        {"Return in the name field", true, false,
         [](QFileDialog *d) {
             // Waits until the folder has been read, so the typed name meets a filled model.
             ASSERT_TRUE(rowOf(d, QStringLiteral("b.txt")).isValid());
             auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
             name->setFocus();
             QTest::keyClicks(name, QStringLiteral("b.txt"));
             QTest::keyClick(name, Qt::Key_Return);
         },
         "b.txt"},
        {"the button on a chosen file", true, false,
         [](QFileDialog *d) {
             click(d, QStringLiteral("a.txt"));
             QTest::mouseClick(acceptButton(d), Qt::LeftButton);
         },
         "a.txt"},
        {"the button on a chosen folder (folder upload)", false, true,
         [](QFileDialog *d) {
             // With folders allowed, the button has to hand the selected folder on and not step
             // into it.
             click(d, QStringLiteral("sub"));
             QTest::mouseClick(acceptButton(d), Qt::LeftButton);
         },
         "sub"},
        {"the button on a folder, files and folders together", true, true,
         [](QFileDialog *d) {
             // The same must hold when files may be chosen too, where a dialog could just as well
             // take the button as a wish to open the folder.
             click(d, QStringLiteral("sub"));
             QTest::mouseClick(acceptButton(d), Qt::LeftButton);
         },
         "sub"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all the cases: a response left from the one before would end
        // the wait below at once.
        m_responses.clear();
        m_urls.clear();
        auto panel = makePanel(c.files, c.folders);
        begin(*panel);
        QFileDialog *shown = dialog();
        ASSERT_NE(shown, nullptr);
        c.accept(shown);
        ASSERT_TRUE(tests::spinUntil([&] { return !m_responses.isEmpty(); }));
        // Time for a second response to arrive. A double click or Return could accept once through
        // the list or field and once more through the button.
        tests::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(m_responses, QList<int>{ModalResponseOK});
        ASSERT_EQ(m_urls.size(), 1);
        // Compared in canonical form, because the temporary folder may be reached through a
        // symbolic link and then has two spellings.
        EXPECT_EQ(QFileInfo(m_urls.first().toLocalFile()).canonicalFilePath(), QFileInfo(path(c.chosen)).canonicalFilePath());
        EXPECT_FALSE(panel->isOnScreen());
        EXPECT_EQ(dialog(), nullptr);

        // The panel opens again afterwards.
        begin(*panel);
        EXPECT_TRUE(panel->isOnScreen());
        ASSERT_NE(dialog(), nullptr);
        // Adds a cancelled response to the list, which the next case clears before it starts.
        QTest::keyClick(dialog(), Qt::Key_Escape);
        ASSERT_TRUE(tests::spinUntil([&] { return !panel->isOnScreen(); }));
    }
}

TEST_F(OpenPanelTest, EveryWayOfClosingEndsThePanelAsCancelled)
{
    struct Case {
        const char *name;
        std::function<void(QFileDialog *)> close;
    };
    const Case cases[] = {
        {"Escape", [](QFileDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"the cancel button",
         [](QFileDialog *d) {
             QTest::mouseClick(d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
         }},
        {"the window closed", [](QFileDialog *d) { d->close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_responses.clear();
        auto panel = makePanel(true, false);
        begin(*panel);
        ASSERT_NE(dialog(), nullptr);
        c.close(dialog());
        ASSERT_TRUE(tests::spinUntil([&] { return !m_responses.isEmpty(); }));
        // One response per way of closing, even where the dialog is both rejected and hidden.
        EXPECT_EQ(m_responses, QList<int>{ModalResponseCancel});
        EXPECT_FALSE(panel->isOnScreen());
        begin(*panel); // not only brought forward: shown anew
        EXPECT_NE(dialog(), nullptr);
        // Ends the second showing from code, with no key or mouse event involved.
        panel->finish(ModalResponseCancel, {});
    }
}

TEST_F(OpenPanelTest, TheMessageShowsWhenThePanelHasNoTitle)
{
    struct Row {
        const char *title;
        const char *message;
        const char *shown;
    };
    const Row rows[] = {
        {"", "选择要复制 \"相册\" 到的位置", "选择要复制 \"相册\" 到的位置"},
        {"上传", "选择要上传的文件", "上传"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        // Built by hand, because makePanel sets a title and no message.
        OpenPanel::Options options;
        options.title = QString::fromUtf8(row.title);
        options.message = QString::fromUtf8(row.message);
        options.canChooseDirectories = true;
        options.canChooseFiles = false;
        options.directory = m_dir.path();
        OpenPanel panel(options);
        begin(panel);
        QFileDialog *shown = dialog();
        ASSERT_NE(shown, nullptr);
        // When both texts are given the title wins: the second row shows "上传" and not its message.
        EXPECT_EQ(shown->windowTitle(), QString::fromUtf8(row.shown));
        panel.finish(ModalResponseCancel, {});
        tests::spinFor(std::chrono::milliseconds(20));
    }
}

TEST_F(OpenPanelTest, TheConfirmingButtonKeepsItsWordOnAFolder)
{
    auto panel = makePanel(true, false);
    begin(*panel);
    QFileDialog *shown = dialog();
    ASSERT_NE(shown, nullptr);
    // Only files may be chosen here, so the folder can be selected in the list but is no choice.
    // Qt's dialog may set the button's text anew as the selection changes, so the word is read on
    // the folder and again on a file.
    click(shown, QStringLiteral("sub"));
    tests::spinFor(std::chrono::milliseconds(50));
    QPushButton *button = acceptButton(shown);
    // Paints at once and not on a later turn, so the word is checked after the button has been
    // drawn for the new selection.
    button->repaint();
    EXPECT_EQ(button->text(), QStringLiteral("上传"));
    click(shown, QStringLiteral("a.txt"));
    button->repaint();
    EXPECT_EQ(button->text(), QStringLiteral("上传"));
    panel->finish(ModalResponseCancel, {});
}
