#pragma once

#include "account/windows/AFCountryCodeData.h"
#include "platform/ui/frame.h"

#include <QObject>
#include <QPointer>

#include <limits>

class AFCountryCodeWindowController;
class AFCountryTableModel;
class AFTextButton;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

// Both callbacks are optional: the default implementations do nothing.
class AFCountryCodeWindowControllerDelegate {
public:
    virtual ~AFCountryCodeWindowControllerDelegate() = default;
    virtual void countryCodeWindowControllerDidSelectCountry(AFCountryCodeWindowController *controller,
                                                             const QString &country, const QString &code)
    {
        Q_UNUSED(controller) Q_UNUSED(country) Q_UNUSED(code)
    }
    virtual void countryCodeWindowControllerDidCancel(AFCountryCodeWindowController *controller)
    {
        Q_UNUSED(controller)
    }
};

// The calling-code picker: a search field over a table of countries grouped under section rows,
// "取消" and "使用此号码". Starts on the built-in list and asks the service once (through
// AFCountryCodeManager) for its list, which replaces the shown rows when it arrives. Hiding or
// closing the window keeps list, search text and selection for the next showing.
class AFCountryCodeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    explicit AFCountryCodeWindowController(QObject *parent = nullptr);
    ~AFCountryCodeWindowController() override;

    QWidget *window() const { return m_window; }
    QLineEdit *searchField() const { return m_searchField; }
    QTableView *tableView() const { return m_tableView; }
    AFTextButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Held weakly when the delegate is a QObject.
    void setDelegate(AFCountryCodeWindowControllerDelegate *delegate);
    AFCountryCodeWindowControllerDelegate *delegate() const;

    AFCountryRows allCountries() const { return m_allCountries; }
    AFCountryRows filteredCountries() const { return m_filteredCountries; }
    QString selectedCountryName() const { return m_selectedCountryName; }
    QString selectedCountryCode() const { return m_selectedCountryCode; }

    // Shows the picker with its top left at the bottom left of `rect` (in `view`'s coordinates).
    void showWindowRelativeToRect(const platform::ui::Rect &rect, QWidget *view);

    void searchFieldDidChange();
    void confirmButtonClicked();
    void cancelButtonClicked();
    void tableViewDoubleClicked();

    // The table.
    qsizetype numberOfRows() const { return m_filteredCountries.size(); }
    bool shouldSelectRow(qsizetype row) const;
    void tableViewSelectionDidChange();
    qsizetype selectedRow() const; // -1 when none
    // Selects the row when it may be selected (as a click on it would).
    void selectRow(qsizetype row);
    qsizetype indexOfCountryWithCode(const QString &code) const;

    void loadCountryData();
    void loadCountryDataFromManager();

private:
    void setupWindow();
    void reloadTable();
    void selectDefaultCountry();

    QPointer<QWidget> m_window;
    QLineEdit *m_searchField = nullptr;
    QTableView *m_tableView = nullptr;
    AFCountryTableModel *m_model = nullptr;
    AFTextButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    AFCountryRows m_allCountries;
    AFCountryRows m_filteredCountries;
    QString m_selectedCountryName;
    QString m_selectedCountryCode;
    AFCountryCodeWindowControllerDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};
