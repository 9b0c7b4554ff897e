// The calling-code picker and the service's calling-code list.
#include "account/windows/AFCountryCodeManager.h"
#include "account/windows/AFCountryCodeWindowController.h"
#include "account/windows/AFTextButton.h"
#include "platform/ui/frame.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "account/windows/AFAccountWindowsTestSeams.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace logintest;

namespace {

// Checks the calling-code list and its picker, from the built-in rows through search and
// replacement by the service to the choice arriving in the login window. Headings and countries
// are rows of the same type, so row numbers count both, and a selected row is a position in the
// filtered list, not a particular country. Building a picker starts its fetch, which is why tests
// store the service's answer first. The recording delegate then shows what a confirm or cancel
// passed on.
struct RecordingDelegate : QObject, AFCountryCodeWindowControllerDelegate {
    // Appends instead of overwriting, so a test can tell one confirm from two and can also prove
    // that none happened.
    void countryCodeWindowControllerDidSelectCountry(AFCountryCodeWindowController *, const QString &country,
                                                     const QString &code) override
    {
        selections << qMakePair(country, code);
    }
    void countryCodeWindowControllerDidCancel(AFCountryCodeWindowController *) override { ++cancels; }
    QList<QPair<QString, QString>> selections;
    int cancels = 0;
};

// Types the text one key at a time, as a user would (the field reports every keystroke).
void typeText(QLineEdit *field, const QString &text)
{
    // The filter runs once per prefix: 日本 is searched first as 日 and then as 日本. Text is added to
    // what the field already holds, so callers clear it to begin a new search.
    for (const QChar ch : text) {
        // Key code 0 stands for no particular key; the line edit inserts the event's text, which
        // is how Chinese characters get in without an input method.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &release);
    }
}

// Headings are included and the order is kept, so comparing the result checks the grouping as well
// as the matches.
QStringList names(const AFCountryRows &rows)
{
    QStringList result;
    for (const AFCountryRow &row : rows)
        result << AFCountryCodeData::name(row);
    return result;
}

} // namespace

class CountryCodePicker : public LoginWindowFixture {
protected:
    // Has to run before the request it is meant to answer. The lock is needed because the running
    // service uses the same values.
    void serveConfig(const QByteArray &json)
    {
        std::lock_guard<std::mutex> lock(service.state().mutex);
        service.state().values[QStringLiteral("config.mobile_config")] = QString::fromUtf8(json);
    }
    // A picker whose fetch has been answered (and, when it succeeded, applied).
    std::unique_ptr<AFCountryCodeWindowController> openedPicker()
    {
        auto picker = std::make_unique<AFCountryCodeWindowController>();
        // The count starts from zero with the fixture's new service, so this expects the picker to
        // be the first thing in the test that asks for the list.
        EXPECT_TRUE(tests::spinUntil([&] { return requestCount(AFCountryCodeManager::mobileConfigPath()) == 1; }));
        // The service counts a request once it has answered it, which can be before the picker has
        // handled the reply; the extra time covers that gap.
        tests::spinFor(std::chrono::milliseconds(50));
        return picker;
    }
};
using CountryCodePickerOffline = OfflineLoginWindowFixture;

TEST(CountryCodeData, TheBuiltInListHas151RowsInTwoSections)
{
    const AFCountryRows rows = AFCountryCodeData::builtInRows();
    // One heading and 9 common countries fill rows 0 to 9, a second heading is row 10, and 140
    // countries fill rows 11 to 150: 1 + 9 + 1 + 140 = 151.
    ASSERT_EQ(rows.size(), 151);
    EXPECT_TRUE(AFCountryCodeData::isSection(rows[0]));
    EXPECT_EQ(AFCountryCodeData::name(rows[0]), QStringLiteral("常用国家/地区"));
    EXPECT_EQ(AFCountryCodeData::name(rows[1]), QStringLiteral("中国"));
    EXPECT_EQ(AFCountryCodeData::code(rows[1]), QStringLiteral("+86"));
    EXPECT_EQ(AFCountryCodeData::name(rows[9]), QStringLiteral("日本"));
    EXPECT_TRUE(AFCountryCodeData::isSection(rows[10]));
    EXPECT_EQ(AFCountryCodeData::name(rows[10]), QStringLiteral("A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"));
    EXPECT_EQ(AFCountryCodeData::name(rows[11]), QStringLiteral("阿尔巴尼亚"));
    EXPECT_EQ(AFCountryCodeData::name(rows[150]), QStringLiteral("中非"));
    EXPECT_EQ(AFCountryCodeData::code(rows[150]), QStringLiteral("+236"));
    // A name does not identify a row: 美国 stands in two of them.
    EXPECT_EQ(names(rows).count(QStringLiteral("美国")), 2);
    int sections = 0;
    for (const AFCountryRow &row : rows) {
        sections += AFCountryCodeData::isSection(row) ? 1 : 0;
        // Rows built from a service answer carry this key; the built-in ones must not.
        EXPECT_FALSE(row.contains(QStringLiteral("ios2")));
        if (!AFCountryCodeData::isSection(row)) {
            EXPECT_TRUE(AFCountryCodeData::code(row).startsWith(QLatin1Char('+'))) << qPrintable(AFCountryCodeData::name(row));
        }
    }
    EXPECT_EQ(sections, 2);
}

TEST_F(CountryCodePickerOffline, WithoutNetworkTheBuiltInListShowsWithChinaSelected)
{
    AFCountryCodeWindowController picker;
    // Long enough for the refused connection to be reported, so the checks cover the list after
    // the failure and not just before it.
    tests::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(picker.numberOfRows(), 151);
    EXPECT_EQ(picker.tableView()->model()->rowCount(), 151);
    // Row 0 is a heading, so 中国 at row 1 is the first row that can be selected.
    EXPECT_EQ(picker.selectedRow(), 1);
    EXPECT_TRUE(picker.confirmButton()->isEnabled());
    EXPECT_EQ(picker.window()->windowTitle(), QStringLiteral("选择国家或地区"));
    EXPECT_EQ(picker.searchField()->placeholderText(), QStringLiteral("搜索国家或地区"));
}

TEST_F(CountryCodePicker, SearchGroupsMatchesUnderTheirSections)
{
    serveConfig(R"({"state":0})"); // keeps the built-in list
    auto picker = openedPicker();
    ASSERT_EQ(picker->numberOfRows(), 151);
    struct Row {
        QString query;
        QStringList expected;
    };
    // A search matches the code or any part of the name, and a heading stays only if something
    // under it matches. "+8" gives 11 countries and both headings, 13 rows. 阿 also finds 沙特阿拉伯,
    // where it is in the middle, and loses the common heading because nothing there contains it. A
    // search without matches leaves no headings either.
    const Row rows[] = {
        {QStringLiteral("+8"),
         {QStringLiteral("常用国家/地区"), QStringLiteral("中国"), QStringLiteral("香港(中国)"), QStringLiteral("澳门(中国)"),
          QStringLiteral("台湾(中国)"), QStringLiteral("韩国"), QStringLiteral("日本"),
          QStringLiteral("A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"), QStringLiteral("朝鲜"),
          QStringLiteral("柬埔寨"), QStringLiteral("老挝"), QStringLiteral("孟加拉国"), QStringLiteral("越南")}},
        {QStringLiteral("阿"),
         {QStringLiteral("A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"), QStringLiteral("阿尔巴尼亚"),
          QStringLiteral("阿尔及利亚"), QStringLiteral("阿富汗"), QStringLiteral("阿根廷"), QStringLiteral("阿联酋"),
          QStringLiteral("阿曼"), QStringLiteral("阿塞拜疆"), QStringLiteral("沙特阿拉伯")}},
        {QStringLiteral("不存在的国家"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query.toStdString());
        typeText(picker->searchField(), row.query); // filtered on every keystroke
        EXPECT_EQ(names(picker->filteredCountries()), row.expected);
        EXPECT_EQ(picker->tableView()->model()->rowCount(), row.expected.size());
        // Also needed for the next round, because typing appends to the field.
        picker->searchField()->clear();
        EXPECT_EQ(picker->numberOfRows(), 151);
    }
}

TEST_F(CountryCodePicker, TheServiceListReplacesTheBuiltInOne)
{
    // Covers the forms an entry can take: a code as a string or as a number, an entry without a
    // code, and a value that is not an object. The last is skipped, so five countries and two
    // headings make 7 rows. The entries are sent out of order to show that the list arranges them
    // itself.
    serveConfig(R"({"state":1,"data":{"FR":{"name":"法国","code":"33"},"JP":{"name":"日本","code":81},)"
                R"("CN":{"name":"中国","code":"86"},"XX":{"name":"西区"},"DE":{"name":"德国","code":"49"},)"
                R"("BAD":"not an object"}})");
    auto picker = openedPicker();
    ASSERT_TRUE(tests::spinUntil([&] { return picker->numberOfRows() == 7; }));
    EXPECT_EQ(names(picker->filteredCountries()),
              (QStringList{QStringLiteral("常用国家/地区"), QStringLiteral("中国"), QStringLiteral("日本"),
                           QStringLiteral("其他国家/地区"), QStringLiteral("德国"), QStringLiteral("法国"),
                           QStringLiteral("西区")}));
    const AFCountryRows rows = picker->filteredCountries();
    // The service sent the number 81; numbers and strings both end up as text with a leading plus
    // sign.
    EXPECT_EQ(AFCountryCodeData::code(rows[2]), QStringLiteral("+81"));
    // The entry's key in the answer is kept in the row under this name.
    EXPECT_EQ(rows[2].value(QStringLiteral("ios2")).toString(), QStringLiteral("JP"));
    // 中国 is selected in the new list as it was in the built-in one.
    EXPECT_EQ(picker->selectedRow(), 1);
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
    // The fetched list is held by the shared manager too, where an entry is found by its key in
    // the answer.
    auto cn = AFCountryCodeManager::sharedManager().countryInfoForCode(QStringLiteral("CN"));
    ASSERT_TRUE(cn.has_value());
    EXPECT_EQ(AFCountryCodeData::code(*cn), QStringLiteral("+86"));

    // An entry without a code can be confirmed and passes the empty string.
    RecordingDelegate delegate;
    picker->setDelegate(&delegate);
    // Row 6 is 西区: heading, 中国, 日本, heading, 德国, 法国, 西区. Its missing code stays empty and does not
    // become a lone plus sign.
    picker->selectRow(6);
    picker->confirmButtonClicked();
    ASSERT_EQ(delegate.selections.size(), 1);
    EXPECT_EQ(delegate.selections[0], qMakePair(QStringLiteral("西区"), QString()));
}

TEST_F(CountryCodePicker, AServiceListWithoutChinaLeavesConfirmDisabled)
{
    serveConfig(R"({"state":1,"data":{"US":{"name":"美国","code":"1"},"FR":{"name":"法国","code":"33"}}})");
    auto picker = openedPicker();
    // Two headings and two countries; the built-in list would still count 151.
    ASSERT_TRUE(tests::spinUntil([&] { return picker->numberOfRows() == 4; }));
    // The earlier selection of row 1 is not carried over to the new list, although row 1 holds a
    // country there too. Without 中国 nothing is selected.
    EXPECT_EQ(picker->selectedRow(), -1);
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    RecordingDelegate delegate;
    picker->setDelegate(&delegate);
    // Called directly, past the disabled button, to show that the handler itself refuses when no
    // row is selected.
    picker->confirmButtonClicked();
    EXPECT_TRUE(delegate.selections.isEmpty());
    picker->selectRow(1);
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
}

TEST_F(CountryCodePicker, MalformedAnswersKeepTheBuiltInList)
{
    // Each answer breaks one condition: the text must be JSON with an object at the top, the state
    // must read as 1, and the data must be present and an object. An empty array does not pass for
    // an empty object.
    const QByteArray answers[] = {R"(not json)",          R"({"state":0,"data":{}})",     R"({"state":1})",
                                  R"({"state":false,"data":{}})", R"({"state":"0","data":{}})", R"({"state":2,"data":{}})",
                                  R"({"state":1,"data":[]})", R"([1,2])"};
    for (const QByteArray &answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        service.clearRequests();
        serveConfig(answer);
        // Left empty until the completion runs, so waiting for a value tells "not answered yet"
        // from "answered with failure".
        std::optional<bool> success;
        platform::OptionalError error;
        AFCountryCodeManager::sharedManager().fetchCountryCodesFromServerWithCompletion(
            [&](bool ok, const platform::OptionalError &e) {
                success = ok;
                error = e;
            });
        ASSERT_TRUE(tests::spinUntil([&] { return success.has_value(); }));
        EXPECT_FALSE(*success);
        ASSERT_TRUE(error.has_value());
        // These 6 rows are the manager's own starting list, which is separate from the 151
        // built-in rows that the picker shows.
        EXPECT_EQ(AFCountryCodeManager::sharedManager().getAllCountryCodes().size(), 6) << "the starting list stays";
    }
}

// The service sends numbers, numeric strings and booleans interchangeably: each reads as 1 here.
TEST_F(CountryCodePicker, AStateThatReadsAsOneIsAccepted)
{
    const QByteArray answers[] = {R"({"state":1,"data":{"JP":{"name":"日本","code":"81"}}})",
                                  R"({"state":true,"data":{"JP":{"name":"日本","code":"81"}}})",
                                  R"({"state":"1","data":{"JP":{"name":"日本","code":"81"}}})",
                                  R"({"state":1.0,"data":{"JP":{"name":"日本","code":"81"}}})"};
    for (const QByteArray &answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        // Without this the list accepted in the previous round would still be in the manager, and
        // the check of the names would pass whatever this answer did.
        AFAccountWindowsTestSeams::resetSharedState();
        serveConfig(answer);
        std::optional<bool> success;
        platform::OptionalError error;
        AFCountryCodeManager::sharedManager().fetchCountryCodesFromServerWithCompletion(
            [&](bool ok, const platform::OptionalError &e) {
                success = ok;
                error = e;
            });
        ASSERT_TRUE(tests::spinUntil([&] { return success.has_value(); }));
        EXPECT_TRUE(*success);
        EXPECT_FALSE(error.has_value());
        // A list from the service keeps its second heading even with no country under it, unlike a
        // search, which drops empty sections.
        EXPECT_EQ(names(AFCountryCodeManager::sharedManager().getAllCountryCodes()),
                  (QStringList{QStringLiteral("常用国家/地区"), QStringLiteral("日本"), QStringLiteral("其他国家/地区")}));
    }
}

// Typing a search leaves the selected row number alone: the confirm button and Return keep
// working on whatever row stands there, and only a number past the end of the list is dropped.
TEST_F(CountryCodePicker, SearchKeepsTheSelectionSoReturnConfirms)
{
    serveConfig(R"({"state":0})");
    auto picker = openedPicker();
    RecordingDelegate delegate;
    picker->setDelegate(&delegate);
    picker->window()->show();
    QApplication::setActiveWindow(picker->window()); // Return is the key of the active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker->window()));
    ASSERT_EQ(picker->selectedRow(), 1); // 中国

    struct Step {
        const char *query;
        qsizetype selectedRow;
        bool confirmEnabled;
    };
    // "+8" keeps 中国 at row 1; "日" and "本" put 日本 there.
    const Step steps[] = {{"+8", 1, true}, {"日", 1, true}, {"本", 1, true}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.query);
        typeText(picker->searchField(), QString::fromUtf8(step.query));
        EXPECT_EQ(picker->selectedRow(), step.selectedRow);
        EXPECT_EQ(picker->confirmButton()->isEnabled(), step.confirmEnabled);
        // Clearing filters again as well, this time to the full list, where row 1 is 中国 once more.
        picker->searchField()->clear();
        EXPECT_EQ(picker->selectedRow(), step.selectedRow) << "clearing the search keeps it too";
    }

    typeText(picker->searchField(), QStringLiteral("日本"));
    ASSERT_EQ(picker->selectedRow(), 1);
    // The row number is looked up in the filtered list at the moment of confirming. Row 1 was 中国
    // when the picker opened and is 日本 now, so 日本 is what the delegate gets.
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    ASSERT_EQ(delegate.selections.size(), 1);
    EXPECT_EQ(delegate.selections[0], qMakePair(QStringLiteral("日本"), QStringLiteral("+81")));
    // Confirming closes the picker as well as reporting the choice.
    EXPECT_FALSE(picker->window()->isVisible());
}

TEST_F(CountryCodePicker, SectionRowsCannotBeConfirmedOrSelected)
{
    serveConfig(R"({"state":0})");
    auto picker = openedPicker();
    RecordingDelegate delegate;
    picker->setDelegate(&delegate);
    // Rows 0 and 10 are the two headings of the built-in list.
    EXPECT_FALSE(picker->shouldSelectRow(0));
    EXPECT_FALSE(picker->shouldSelectRow(10));
    // A click on a section row leaves the selection as it was.
    picker->window()->show();
    QApplication::setActiveWindow(picker->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker->window()));
    // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
    // the table itself.
    const QRect sectionRect = picker->tableView()->visualRect(picker->tableView()->model()->index(0, 0));
    QTest::mouseClick(picker->tableView()->viewport(), Qt::LeftButton, {}, sectionRect.center());
    EXPECT_EQ(picker->selectedRow(), 1);
    // A filter that leaves the selected row number on a section row: confirm does nothing.
    // (香港 is row 2; "日" shows the common section with 日本, then the letters section at row 2.)
    picker->selectRow(2);
    typeText(picker->searchField(), QStringLiteral("日"));
    ASSERT_TRUE(AFCountryCodeData::isSection(picker->filteredCountries().at(2)));
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    // The direct call and the Return key are two ways round the disabled button, and neither may
    // report a heading as a country.
    picker->confirmButtonClicked();
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_TRUE(delegate.selections.isEmpty());
    EXPECT_TRUE(picker->window()->isVisible());
    // A row number past the end of the filtered list is dropped.
    picker->searchField()->clear();
    picker->selectRow(8);
    typeText(picker->searchField(), QStringLiteral("阿"));
    // A heading and 8 matches, rows 0 to 8, so the selected row 8 is the last one that still
    // exists and is kept.
    ASSERT_EQ(picker->numberOfRows(), 9);
    EXPECT_EQ(picker->selectedRow(), 8);
    // Appended to the text already there, making the search 阿尔. That leaves the heading, 阿尔巴尼亚 and
    // 阿尔及利亚, so row 8 no longer exists.
    typeText(picker->searchField(), QStringLiteral("尔"));
    EXPECT_EQ(picker->selectedRow(), -1);
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    picker->confirmButtonClicked();
    EXPECT_TRUE(delegate.selections.isEmpty());

    picker->searchField()->clear();
    typeText(picker->searchField(), QStringLiteral("阿"));
    picker->selectRow(1);
    // A real click works only on an enabled button, so this also shows that selecting a country
    // enabled it again after the dropped row.
    picker->confirmButton()->click();
    ASSERT_EQ(delegate.selections.size(), 1);
    EXPECT_EQ(delegate.selections[0], qMakePair(QStringLiteral("阿尔巴尼亚"), QStringLiteral("+355")));
    EXPECT_FALSE(picker->window()->isVisible());
    EXPECT_EQ(picker->selectedCountryCode(), QStringLiteral("+355"));
    // Cancelling is reported to the delegate even though the confirm has already hidden the
    // window.
    picker->cancelButton()->click();
    EXPECT_EQ(delegate.cancels, 1);
}

TEST_F(CountryCodePicker, TheLoginWindowOpensOnePickerUnderTheLabelAndTakesItsChoice)
{
    serveConfig(R"({"state":0})");
    auto login = makeWindow();
    login->switchToSMSLogin();
    QLabel *label = login->phoneCountryCodeLabel();
    QTest::mouseClick(label, Qt::LeftButton);
    AFCountryCodeWindowController *picker = login->countryCodeWindowController();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->window()->isVisible());
    const platform::ui::Rect anchor = platform::ui::convertRectToScreen(label, platform::ui::bounds(label));
    const platform::ui::Rect placed = platform::ui::frame(picker->window());
    // The window's frame (with its border) is placed there; the content lies inside the border.
    const QPoint border = picker->window()->geometry().topLeft() - picker->window()->frameGeometry().topLeft();
    EXPECT_EQ(placed.x, anchor.x + border.x());
    // The y axis of these rectangles points up, so maxY is the picker's top edge and the anchor's
    // y is the label's bottom edge. With a border 1 wide, the content starts 1 to the right of the
    // label's left edge and 1 below its bottom.
    EXPECT_EQ(placed.maxY(), anchor.y - border.y());
    EXPECT_EQ(placed.width, 400);
    EXPECT_EQ(placed.height, 500);

    // 中国 is selected at row 1; the search puts 日本 there, and confirming takes it.
    typeText(picker->searchField(), QStringLiteral("日本"));
    ASSERT_EQ(picker->selectedRow(), 1);
    picker->confirmButtonClicked();
    EXPECT_EQ(login->selectedCountryCode(), QStringLiteral("+81"));
    // One choice sets the labels of both the SMS form and the account form.
    EXPECT_EQ(login->phoneCountryCodeLabel()->text(), QStringLiteral("+81"));
    EXPECT_EQ(login->accountCountryCodeLabel()->text(), QStringLiteral("+81"));

    // Opened from the other form's label this time, which must lead to the same picker.
    login->accountCountryCodeClicked();
    EXPECT_EQ(login->countryCodeWindowController(), picker) << "the picker is reused";
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("日本")) << "and keeps its search";
    // The first opening's fetch is recorded by the stand-in once it has answered it.
    ASSERT_TRUE(tests::spinUntil([&] { return requestCount(AFCountryCodeManager::mobileConfigPath()) >= 1; }));
    // Gives a second fetch, if one had been started, time to reach the service before the count is
    // checked.
    tests::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(requestCount(AFCountryCodeManager::mobileConfigPath()), 1) << "a reused picker does not fetch again";
}
