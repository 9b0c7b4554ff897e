/*
 * Runs a pop-up window in which the user searches a grouped table and confirms one country with
 * its calling code. Two lists drive it: the full one, replaced by the built-in or the fetched
 * rows, and the filtered one, rebuilt from it by each search edit. The table model holds a copy of
 * the filtered list, and row numbers index both alike, so a change to the filtered list has to be
 * followed by reloadTable. Selection changes only switch the confirm button; confirming reads the
 * selected row, stores name and code, tells the delegate and hides the window.
 */
#include "account/windows/AFCountryCodeWindowController.h"

#include "account/windows/AFCountryCodeManager.h"
#include "account/windows/AFTextButton.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QWidget>

using namespace platform::ui;

namespace {
enum Column { CountryColumn = 0, CodeColumn = 1 };
}

// The table's rows are exactly the controller's filteredCountries; each cell is drawn as its own
// borderless, non-editable text: section rows in bold 12 pt secondary, countries in 13 pt with the
// code right-aligned in the secondary colour.
class AFCountryTableModel : public QAbstractTableModel {
public:
    explicit AFCountryTableModel(QObject *parent) : QAbstractTableModel(parent) {}

    // A model reset makes the view forget its selection and current index, so a caller that wants
    // to keep the selected row must read it before calling this.
    void setRows(const AFCountryRows &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

    // The table is flat: a valid parent means a cell is being asked for children, and it has none.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return section == CountryColumn ? QStringLiteral("国家/地区") : QStringLiteral("区号");
        return {};
    }

    // Section rows stay enabled, so they draw normally, but lack the selectable flag.
    // CountryTableView relies on that missing flag to ignore clicks on them.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        if (AFCountryCodeData::isSection(m_rows.at(index.row())))
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const AFCountryRow &row = m_rows.at(index.row());
        const bool section = AFCountryCodeData::isSection(row);
        const bool country = index.column() == CountryColumn;
        switch (role) {
        case Qt::DisplayRole:
            // A section has no code to show, so its second cell is blank.
            if (section)
                return country ? AFCountryCodeData::name(row) : QString();
            return country ? AFCountryCodeData::name(row) : AFCountryCodeData::code(row);
        case Qt::FontRole:
            return section ? boldSystemFont(12) : systemFont(13);
        case Qt::ForegroundRole:
            // A section is secondary in both columns, a country only in its code column: its name
            // keeps the main label colour.
            return (section || !country) ? secondaryLabelColor() : labelColor();
        case Qt::TextAlignmentRole:
            return int(Qt::AlignVCenter | (section || country ? Qt::AlignLeft : Qt::AlignRight));
        default:
            return {};
        }
    }

private:
    AFCountryRows m_rows;
};

namespace {

// A click on a row that may not be selected (a section heading) leaves the selection alone.
class CountryTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // Without this test a click on a section heading would clear the chosen country, since the
    // usual command for a click is clear and select. An invalid index is left to the base class.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        if (index.isValid() && !(model()->flags(index) & Qt::ItemIsSelectable))
            return QItemSelectionModel::NoUpdate;
        return QTableView::selectionCommand(index, event);
    }
};

} // namespace

// The window has to exist before loadCountryData, which uses the table, the model and the confirm
// button. The built-in rows are shown at once, so the picker works while the request is under way
// and when it fails.
AFCountryCodeWindowController::AFCountryCodeWindowController(QObject *parent) : QObject(parent)
{
    setupWindow();
    loadCountryData();
    QPointer<AFCountryCodeWindowController> weakSelf(this);
    AFCountryCodeManager::sharedManager().fetchCountryCodesFromServerWithCompletion(
        [weakSelf](bool success, const platform::OptionalError &) {
            if (!success)
                return; // the built-in list stays
            // The weak pointer is tested inside the block, on the main thread, because the picker
            // may have been deleted between the request and the reply.
            platform::runOnMain([weakSelf] {
                if (weakSelf)
                    weakSelf->loadCountryDataFromManager();
            });
        });
}

// The window has no parent, so it is deleted here and takes its controls and shortcuts with it.
// The model is a child of the controller and goes later, after the table that reads it.
AFCountryCodeWindowController::~AFCountryCodeWindowController() { delete m_window.data(); }

void AFCountryCodeWindowController::setupWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setObjectName(QStringLiteral("CountryCodeWindow"));
    window->setWindowTitle(QStringLiteral("选择国家或地区"));
    window->resize(400, 500);
    window->setMinimumSize(350, 400);
    window->setAutoFillBackground(true);

    m_searchField = new QLineEdit(window);
    m_searchField->setPlaceholderText(QStringLiteral("搜索国家或地区"));
    m_searchField->setFont(systemFont(13));
    // Frames count y upward from the bottom edge. In the 500 high window the field spans 440 to
    // 470, the table 60 to 430 and the buttons 15 to 45.
    setFrame(m_searchField, Rect(20, 440, 360, 30));
    // textChanged also fires when the program sets the text, so such a change filters the list
    // too.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldDidChange(); });

    m_model = new AFCountryTableModel(this);
    auto *table = new CountryTableView(window);
    m_tableView = table;
    table->setModel(m_model);
    table->setObjectName(QStringLiteral("countryTable"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(36);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFrameShape(QFrame::StyledPanel);
    // The columns take 240 + 80 = 320 of the table's 360, which leaves 40 for the frame and the
    // permanent vertical scroll bar.
    table->setColumnWidth(CountryColumn, 240);
    table->setColumnWidth(CodeColumn, 80);
    table->setWordWrap(false);
    setFrame(table, Rect(20, 60, 360, 370));
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to a different object.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    connect(table, &QTableView::doubleClicked, this, [this] { tableViewDoubleClicked(); });

    m_cancelButton = new QPushButton(QStringLiteral("取消"), window);
    m_cancelButton->setFont(systemFont(13));
    setFrame(m_cancelButton, Rect(210, 15, 80, 30));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });

    m_confirmButton = new AFTextButton(QStringLiteral("使用此号码"), window);
    m_confirmButton->setFont(systemFont(13));
    m_confirmButton->setTitleColor(Qt::white);
    Layer *confirmLayer = Layer::of(m_confirmButton);
    confirmLayer->setBackgroundColor(QColor::fromRgbF(0, 0.47f, 1.0f, 1.0f));
    confirmLayer->setCornerRadius(6);
    // Stays disabled until tableViewSelectionDidChange finds a country row selected.
    m_confirmButton->setEnabled(false);
    setFrame(m_confirmButton, Rect(300, 15, 80, 30));
    connect(m_confirmButton, &QAbstractButton::clicked, this, [this] { confirmButtonClicked(); });

    // Return is the confirm button's key equivalent.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Return and the keypad's Enter are different keys in Qt, hence one shortcut for each.
        auto *shortcut = new QShortcut(key, window);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut calls the handler directly and so bypasses the button's own disabled
            // state, which is why it is tested here.
            if (m_confirmButton->isEnabled())
                confirmButtonClicked();
        });
    }
}

// A delegate that is not a QObject is kept as a bare pointer, so its owner must call
// setDelegate(nullptr) before it dies. The flag is needed because a null m_delegateObject alone
// could mean either a plain delegate or a destroyed one.
void AFCountryCodeWindowController::setDelegate(AFCountryCodeWindowControllerDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

AFCountryCodeWindowControllerDelegate *AFCountryCodeWindowController::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr; // the delegate has gone away
    return m_delegate;
}

// reloadTable may select the old row number again, so the selection is cleared afterwards and the
// default country chosen last.
void AFCountryCodeWindowController::loadCountryData()
{
    m_allCountries = AFCountryCodeData::builtInRows();
    m_filteredCountries = m_allCountries;
    reloadTable();
    m_tableView->clearSelection();
    selectDefaultCountry();
}

void AFCountryCodeWindowController::loadCountryDataFromManager()
{
    m_allCountries = AFCountryCodeManager::sharedManager().getAllCountryCodes();
    m_filteredCountries = m_allCountries; // whatever the search field holds
    reloadTable();
    m_tableView->clearSelection();
    selectDefaultCountry();
}

// Picks the first +86 row of the filtered list. If there is none, the selection stays as the
// caller left it.
void AFCountryCodeWindowController::selectDefaultCountry()
{
    const qsizetype row = indexOfCountryWithCode(QStringLiteral("+86"));
    if (row == NotFound)
        return;
    selectRow(row);
    m_tableView->scrollTo(m_model->index(int(row), CountryColumn));
}

void AFCountryCodeWindowController::reloadTable()
{
    // A reload keeps the selected row number, as a table reload does; a number past the new end
    // is dropped. Confirm then acts on whatever row now stands there.
    const qsizetype selected = selectedRow();
    // The row number was read above because this reset wipes the selection.
    m_model->setRows(m_filteredCountries);
    if (selected >= 0 && selected < m_filteredCountries.size()) {
        const QModelIndex index = m_model->index(int(selected), CountryColumn);
        m_tableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current cell, where keyboard navigation starts, without touching the
        // selection just made.
        m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // A selection model reset emits no selectionChanged, so the confirm button is brought up to
    // date by hand. It ends up disabled if the kept number now falls on a section row.
    tableViewSelectionDidChange();
}

// Returns the first match in list order, as several countries may share a code. A miss gives
// NotFound, a huge positive number, whereas selectedRow reports -1; shouldSelectRow rejects both.
qsizetype AFCountryCodeWindowController::indexOfCountryWithCode(const QString &code) const
{
    for (qsizetype i = 0; i < m_filteredCountries.size(); ++i) {
        const AFCountryRow &row = m_filteredCountries.at(i);
        if (!AFCountryCodeData::isSection(row) && AFCountryCodeData::code(row) == code)
            return i;
    }
    return NotFound;
}

// The range test comes first, so any number may be passed, including -1 and NotFound.
bool AFCountryCodeWindowController::shouldSelectRow(qsizetype row) const
{
    return row >= 0 && row < m_filteredCountries.size() && !AFCountryCodeData::isSection(m_filteredCountries.at(row));
}

// selectedRows lists only rows selected across all columns, which is why the code here selects
// with the Rows flag. Single selection leaves at most one.
qsizetype AFCountryCodeWindowController::selectedRow() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void AFCountryCodeWindowController::selectRow(qsizetype row)
{
    if (!shouldSelectRow(row))
        return;
    m_tableView->selectionModel()->select(m_model->index(int(row), CountryColumn),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->selectionModel()->setCurrentIndex(m_model->index(int(row), CountryColumn),
                                                   QItemSelectionModel::NoUpdate);
}

void AFCountryCodeWindowController::tableViewSelectionDidChange()
{
    const qsizetype row = selectedRow();
    m_confirmButton->setEnabled(row >= 0 && shouldSelectRow(row));
}

void AFCountryCodeWindowController::searchFieldDidChange()
{
    // Names are lower-cased to match the query; codes are compared as they stand. The query is not
    // trimmed, so typed spaces count.
    const QString query = m_searchField->text().toLower();
    if (query.isEmpty()) {
        // An empty query needs its own path: the grouping below would match every country but
        // still drop a section that has no countries under it.
        m_filteredCountries = m_allCountries;
        reloadTable();
        return;
    }
    AFCountryRows result;
    AFCountryRows group;
    bool groupHasMatch = false;
    // Collects a section with its matching countries and emits them only if something matched.
    // With rows section 1, +86, +852, section 2, the query 852 gives section 1 and +852; section 2
    // is dropped.
    auto closeGroup = [&] {
        if (groupHasMatch)
            result << group;
        group.clear();
        groupHasMatch = false;
    };
    bool inGroup = false;
    for (const AFCountryRow &row : m_allCountries) {
        if (AFCountryCodeData::isSection(row)) {
            closeGroup();
            group << row;
            inGroup = true;
            continue;
        }
        const bool matches = AFCountryCodeData::name(row).toLower().contains(query)
                             || AFCountryCodeData::code(row).contains(query);
        if (!matches)
            continue;
        if (inGroup) {
            group << row;
            groupHasMatch = true;
        } else {
            result << row; // before any section row
        }
    }
    // No further section row follows the last group, so it has to be closed here.
    closeGroup();
    m_filteredCountries = result;
    reloadTable();
}

void AFCountryCodeWindowController::confirmButtonClicked()
{
    const qsizetype row = selectedRow();
    if (!shouldSelectRow(row))
        return;
    // Name and code are copied into members before the delegate is called, so a delegate that
    // reloads the list cannot invalidate what it was given. It must not delete the controller in
    // the callback, because m_window is read afterwards.
    const AFCountryRow &country = m_filteredCountries.at(row);
    m_selectedCountryName = AFCountryCodeData::name(country);
    m_selectedCountryCode = AFCountryCodeData::code(country);
    if (AFCountryCodeWindowControllerDelegate *d = delegate())
        d->countryCodeWindowControllerDidSelectCountry(this, m_selectedCountryName, m_selectedCountryCode);
    if (m_window)
        m_window->hide();
}

// Leaves the last confirmed name and code as they were.
void AFCountryCodeWindowController::cancelButtonClicked()
{
    if (AFCountryCodeWindowControllerDelegate *d = delegate())
        d->countryCodeWindowControllerDidCancel(this);
    if (m_window)
        m_window->hide();
}

// Acts on the selected row, and does nothing when none is selected.
void AFCountryCodeWindowController::tableViewDoubleClicked() { confirmButtonClicked(); }

void AFCountryCodeWindowController::showWindowRelativeToRect(const Rect &rect, QWidget *view)
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (view) {
        const Rect anchor = convertRectToScreen(view, rect);
        const Rect current = frame(m_window);
        // With y counted upward, the origin is the window's bottom edge. An anchor at y 700 and a
        // height of 500 give an origin of 200, so the window's top touches the rect's bottom.
        // Without a view the window stays where it was.
        setFrame(m_window, Rect(anchor.x, anchor.y - current.height, current.width, current.height));
    }
    m_searchField->setFocus(Qt::OtherFocusReason);
}
