// The backup window's content: the loaders of each kind, the row views and the ticks.
#include "backup/windows/AFBackupWindowController.h"

#include "backup/windows/AFBackupSampleContent.h"
#include "backup/windows/AFBackupWindowController_p.h"
#include "backup/windows/AFBackupWindowViews_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/standard_colors.h"

#include <QPointer>

using namespace platform::ui;

// The switch here and those in numberOfRows and cellForRow cover the same five kinds. A new kind
// needs a case in all three, and a type inside the range that listedItems accepts.
void AFBackupWindowController::loadContentForSelectedType()
{
    if (!m_selectedBackupItem)
        return;
    switch (m_selectedBackupItem->type()) {
    case AFBackupTypeContacts: loadContacts(); break;
    case AFBackupTypePhotos: loadPhotos(); break;
    case AFBackupTypeWechat: loadWechatFiles(); break;
    case AFBackupTypeQQ: loadMessages(); break;
    case AFBackupTypeDocuments: loadDocuments(); break;
    default: break;
    }
}

// The list is filled before the reload, as the table's source counts and builds rows from it. The
// other four loaders work the same way on their own lists.
void AFBackupWindowController::loadContacts()
{
    m_contacts = AFBackupSampleContent::contacts();
    reloadContent();
}

void AFBackupWindowController::loadPhotos()
{
    m_photos = AFBackupSampleContent::photos();
    reloadContent();
}

void AFBackupWindowController::loadWechatFiles()
{
    m_wechatFiles = AFBackupSampleContent::wechatFiles();
    reloadContent();
}

void AFBackupWindowController::loadMessages()
{
    m_messages = AFBackupSampleContent::messages();
    reloadContent();
}

void AFBackupWindowController::loadDocuments()
{
    m_documents = AFBackupSampleContent::documents();
    reloadContent();
}

// The rows show at once if contacts is the chosen kind. Choosing contacts in the list afterwards
// runs loadContacts, which puts the sample rows back.
void AFBackupWindowController::setContacts(const QList<platform::VCardContact> &contacts)
{
    m_contacts = contacts;
    reloadContent();
}

void AFBackupWindowController::reloadContent()
{
    if (m_contentTableView)
        m_contentTableView->reloadData();
}

// This count serves the table, the state of the select-all box and the rows that select-all ticks,
// so the three agree. With nothing chosen, or a type outside the five, it is 0.
qint64 AFBackupWindowController::numberOfRows() const
{
    if (!m_selectedBackupItem)
        return 0;
    switch (m_selectedBackupItem->type()) {
    case AFBackupTypeContacts: return m_contacts.size();
    case AFBackupTypePhotos: return m_photos.size();
    case AFBackupTypeWechat: return m_wechatFiles.size();
    case AFBackupTypeQQ: return m_messages.size();
    case AFBackupTypeDocuments: return m_documents.size();
    default: return 0;
    }
}

// Returns no cell in the cases where numberOfRows gives 0 for want of a known kind.
std::unique_ptr<TableCell> AFBackupWindowController::cellForRow(qint64 row)
{
    if (!m_selectedBackupItem)
        return nullptr;
    switch (m_selectedBackupItem->type()) {
    case AFBackupTypeContacts: return createContactCellViewForRow(row);
    case AFBackupTypePhotos: return createPhotoCellViewForRow(row);
    case AFBackupTypeWechat: return createWechatCellViewForRow(row);
    case AFBackupTypeQQ: return createMessageCellViewForRow(row);
    case AFBackupTypeDocuments: return createDocumentCellViewForRow(row);
    default: return nullptr;
    }
}

// The last step for all five kinds. The caller must have set content.row, because the tick is
// looked up by it; checked and enabled are filled in here, overwriting whatever the caller put
// there.
AFBackupWindowController::RowCell AFBackupWindowController::rowCell(AFBackupContentRowCell::Content content)
{
    content.checked = m_selectedContentIndexes.contains(content.row);
    // Follows the table's state at the moment the cell is built. A cell made earlier does not
    // change by itself, which is why setBackingUpControls reloads the rows after switching the
    // table.
    content.enabled = m_contentTableView && m_contentTableView->isEnabled();
    auto cell = std::make_unique<AFBackupContentRowCell>(std::move(content));
    // The cell is handed to the table with this callback inside, so it holds the controller weakly
    // and does nothing once that is gone.
    const QPointer<AFBackupWindowController> self = this;
    cell->toggled = [self](qint64 row, bool checked) {
        if (self)
            self->contentCheckboxAction(row, checked);
    };
    return cell;
}

AFBackupWindowController::RowCell AFBackupWindowController::createContactCellViewForRow(qint64 row)
{
    // QList::at needs a valid index, so a row outside the list gets no cell. The other kinds show
    // fixed texts and never read their lists here, so they have no such check.
    if (row < 0 || row >= m_contacts.size())
        return nullptr;
    const platform::VCardContact &contact = m_contacts.at(row);
    AFBackupContentRowCell::Content content;
    content.row = row;
    content.graphic = AFBackupContentRowCell::Graphic::Circle;
    content.graphicColor = systemBlueColor();
    content.graphicText = AFBackupSampleContent::contactInitial(contact);
    content.title = AFBackupSampleContent::contactTitle(contact);
    content.subtitle = AFBackupSampleContent::contactSubtitle(contact);
    return rowCell(std::move(content));
}

// The photo list decides how many rows there are, not what they show: rows 0 and 5 differ just in
// their number and their tick.
AFBackupWindowController::RowCell AFBackupWindowController::createPhotoCellViewForRow(qint64 row)
{
    AFBackupContentRowCell::Content content;
    content.row = row;
    content.graphic = AFBackupContentRowCell::Graphic::Picture;
    content.title = QStringLiteral("照片");
    content.subtitle = QStringLiteral("2024-01-01");
    return rowCell(std::move(content));
}

// Fixed texts as for photos, but the graphic is a symbol chosen by name and given a colour.
AFBackupWindowController::RowCell AFBackupWindowController::createWechatCellViewForRow(qint64 row)
{
    AFBackupContentRowCell::Content content;
    content.row = row;
    content.graphic = AFBackupContentRowCell::Graphic::Symbol;
    content.symbolName = QStringLiteral("doc.fill");
    content.graphicColor = systemGreenColor();
    content.title = QStringLiteral("微信文件");
    content.subtitle = QStringLiteral("1.2 MB");
    return rowCell(std::move(content));
}

// Drawn like a contact, as a coloured circle with a letter, except that the letter and texts are
// the same for each row.
AFBackupWindowController::RowCell AFBackupWindowController::createMessageCellViewForRow(qint64 row)
{
    AFBackupContentRowCell::Content content;
    content.row = row;
    content.graphic = AFBackupContentRowCell::Graphic::Circle;
    content.graphicColor = systemCyanColor();
    content.graphicText = QStringLiteral("Q");
    content.title = QStringLiteral("好友");
    content.subtitle = QStringLiteral("最后一条消息内容...");
    return rowCell(std::move(content));
}

AFBackupWindowController::RowCell AFBackupWindowController::createDocumentCellViewForRow(qint64 row)
{
    AFBackupContentRowCell::Content content;
    content.row = row;
    content.graphic = AFBackupContentRowCell::Graphic::Symbol;
    content.symbolName = QStringLiteral("doc.text.fill");
    content.graphicColor = systemPurpleColor();
    content.title = QStringLiteral("文档.pdf");
    content.subtitle = QStringLiteral("昨天 14:30");
    return rowCell(std::move(content));
}

// The set is the one record of the ticks. It is changed first, then the row's cell is renewed from
// it, then the box is worked out from the new count. Ticking a ticked row or unticking an unticked
// one leaves the set as it was. With rows 0 and 2 of 3 ticked, unticking row 2 leaves {0}, and the
// box is set from 3 rows and 1 tick.
void AFBackupWindowController::contentCheckboxAction(qint64 row, bool checked)
{
    if (checked)
        m_selectedContentIndexes.insert(row);
    else
        m_selectedContentIndexes.remove(row);
    m_contentTableView->reloadCell(row, QStringLiteral("ContentColumn"));
    updateSelectAllButton();
}
// Compares counts, not row numbers, so the set must hold rows of the shown kind and no others;
// collectionViewDidSelectItem clears it for that reason.
void AFBackupWindowController::updateSelectAllButton()
{
    m_selectAllButton->setSelectAllState(
        AFBackupWindowRules::selectAllState(numberOfRows(), m_selectedContentIndexes.size()));
}

void AFBackupWindowController::selectAllAction()
{
    // The returned set replaces the old ticks instead of adding to them. Any row may have changed,
    // so the whole table is reloaded and not a single cell.
    m_selectedContentIndexes = AFBackupWindowRules::rowsTickedBySelectAll(m_selectAllButton->selectAllState(), numberOfRows());
    reloadContent();
}
