#include "platform/ui/alert.h"

#include "platform/ui/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace platform::ui {
namespace {

QPointer<QMessageBox> &lastDialog()
{
    static QPointer<QMessageBox> box;
    return box;
}

int responseFor(QMessageBox *box)
{
    const QList<QAbstractButton *> buttons = box->property("_halvern_buttons").value<QList<QAbstractButton *>>();
    const qsizetype index = buttons.indexOf(box->clickedButton());
    return index < 0 ? int(ModalResponseAbort) : int(AlertFirstButtonReturn + index);
}

} // namespace

Alert::Alert() = default;

Alert::~Alert()
{
    if (m_box && !m_box->isVisible())
        delete m_box.data();
    if (m_accessory && !m_accessory->parentWidget())
        delete m_accessory.data();
}

void Alert::setAccessoryView(QWidget *view)
{
    if (m_accessory && m_accessory != view && !m_accessory->parentWidget())
        delete m_accessory.data();
    m_accessory = view;
}

namespace {

// The accessory goes in the dialog's grid above the row of buttons.
void insertAccessory(QMessageBox *box, QWidget *accessory)
{
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    auto *buttons = box->findChild<QDialogButtonBox *>();
    if (!grid || !buttons) {
        accessory->setParent(box);
        return;
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(accessory, row, 2, 1, 1, Qt::AlignLeft);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

} // namespace

QMessageBox *Alert::makeBox(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    switch (m_style) {
    case AlertStyle::Warning: box->setIcon(QMessageBox::Warning); break;
    case AlertStyle::Informational: box->setIcon(QMessageBox::Information); break;
    case AlertStyle::Critical: box->setIcon(QMessageBox::Critical); break;
    }
    box->setText(m_message);
    box->setInformativeText(m_informative);
    QStringList titles = m_buttons;
    // An alert given no button has the system's one, in the interface's language.
    if (titles.isEmpty())
        titles << QStringLiteral("好");
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton *button = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << button;
        if (i == 0)
            box->setDefaultButton(button);
    }
    box->setProperty("_halvern_buttons", QVariant::fromValue(buttons));
    if (m_accessory)
        insertAccessory(box, m_accessory);
    if (QPointer<QWidget> responder = m_initialFirstResponder) {
        // Once the dialog shows, after it has given the focus to its default button.
        QTimer::singleShot(0, box, [responder] {
            if (!responder)
                return;
            responder->setFocus(Qt::OtherFocusReason);
            if (auto *field = qobject_cast<QLineEdit *>(responder.data()))
                field->selectAll();
        });
    }
    m_box = box;
    lastDialog() = box;
    return box;
}

int Alert::runModal()
{
    // In front of the window the user works in, floating ones (the chat) included: a modal alert
    // hidden behind a window would leave the application waiting for an answer nobody can give.
    QMessageBox *box = makeBox(QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal); // resets the window flags: before the next line
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPointer<QMessageBox> guard(box);
    box->exec();
    if (!guard) // its window went while it was open, and took it along
        return ModalResponseAbort;
    const int response = responseFor(box);
    if (m_accessory)
        m_accessory->setParent(nullptr); // the caller reads it after the dialog is gone
    delete box;
    return response;
}

void Alert::beginSheetModalForWindow(QWidget *window, std::function<void(int)> completion)
{
    QMessageBox *box = makeBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)] {
        if (completion)
            completion(responseFor(box));
    });
    box->open();
}

QMessageBox *currentAlertDialog()
{
    QMessageBox *box = lastDialog();
    return box && box->isVisible() ? box : nullptr;
}

} // namespace platform::ui

namespace platform::ui {

void runNoticeAlert(AlertStyle style, const QString &message, const QString &informativeText)
{
    Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace platform::ui
