// The recycle-bin window's table cells and its size and time texts.
#include "fileactions/AFRecycleBinWindowController.h"
#include "fileactions/AFRecycleBinWindow_p.h"

#include "fileactions/AFRecycleBinRecords.h"
#include "model/AFReplyValue.h"
#include "platform/ui/colors.h"
#include "platform/ui/image_object.h"
#include "platform/ui/symbol_images.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

using namespace recyclebinwindow_detail;

namespace {

constexpr int kIconSide = 32;

// A one-line label that shortens its text in the middle to fit its width.
class MiddleElidedLabel : public QLabel {
public:
    // The full text is kept apart from QLabel's own text, which resizeEvent() overwrites with a
    // shortened copy. Shortening that copy again would lose characters for good when the column is
    // widened. The tooltip shows the whole name.
    explicit MiddleElidedLabel(QString text) : m_fullText(std::move(text)) { setToolTip(m_fullText); }
    QString fullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Elided anew from the full text at each resize, with the label's current font and width.
        setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, width()));
    }
    // A zero minimum width lets the layout make the label narrower than its text. With QLabel's
    // own hint a long name would hold the cell open and there would be nothing to elide.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

private:
    QString m_fullText;
};

bool isFolder(const QVariantMap &item) { return AFReplyValue::stringValue(item.value(QStringLiteral("type"))) == QLatin1String("2"); }

// Looks up an icon by folder name or by file extension, and falls back to a system symbol when the
// lookup gives a null image. The suffix is what follows the last dot, in lower case: "Photo.JPG"
// is looked up as "jpg", "a.tar.gz" as "gz".
platform::ui::Image iconFor(const QVariantMap &item)
{
    const AFIconManager &icons = AFIconManager::sharedManager();
    const QString name = item.value(QStringLiteral("fileName")).toString();
    if (isFolder(item)) {
        const platform::ui::Image folder = icons.loadSVGIconForFileType(icons.iconNameForFolder(name));
        return folder.isNull() ? platform::ui::systemSymbolImage(QStringLiteral("folder")) : folder;
    }
    const platform::ui::Image typed = icons.loadSVGIconForFileType(icons.iconNameForExtension(QFileInfo(name).suffix().toLower()));
    return typed.isNull() ? platform::ui::systemSymbolImage(QStringLiteral("doc")) : typed;
}

} // namespace

QString AFRecycleBinWindowController::formatFileSize(qint64 bytes) { return AFRecycleBinRecords::formatFileSize(bytes); }

QString AFRecycleBinWindowController::formatDateTime(const QVariant &value) { return AFRecycleBinRecords::formatDateTime(value); }

// Counts the entries held in m_recycleBinItems, not m_totalCount, which spans all pages.
// viewForTableColumn() checks its row against the same list.
qint64 AFRecycleBinWindowController::numberOfRowsInTableView(platform::ui::TableView *) { return m_recycleBinItems.size(); }

double AFRecycleBinWindowController::heightOfRow(platform::ui::TableView *, qint64) { return 60; }

QWidget *AFRecycleBinWindowController::fileNameCell(const QVariantMap &item) const
{
    auto *cell = new QWidget;
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("recycleBinIcon"));
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setPixmap(iconFor(item).pixmap(QSizeF(kIconSide, kIconSide)));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *label = new MiddleElidedLabel(item.value(QStringLiteral("fileName")).toString());
    label->setObjectName(QStringLiteral("fileName"));
    label->setFont(platform::ui::systemFont(13));
    // Set after the font, so the label's size hint is measured with the right one. The first
    // resize replaces this text with the elided form.
    label->setText(label->fullText());
    row->addWidget(label, 1, Qt::AlignVCenter);
    return cell;
}

// Builds a new widget for each request, without a parent, so the receiver has to take ownership.
// State lives in m_recycleBinItems and m_selectedItems, not in the cells, and a cell can be
// rebuilt at any time.
QWidget *AFRecycleBinWindowController::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    if (row < 0 || row >= m_recycleBinItems.size())
        return nullptr;
    const QVariantMap item = m_recycleBinItems.at(row).toMap();
    if (column == QLatin1String("checkbox")) {
        auto *cell = new QWidget;
        auto *layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("recycleBinItemCheckbox"));
        box->setProperty("tag", row);
        box->setFocusPolicy(Qt::NoFocus);
        // The tick is looked up by the entry's id rather than its row, so it stays with the entry
        // when the table is rebuilt.
        box->setChecked(m_selectedItems.contains(item.value(QStringLiteral("id")).toString()));
        // clicked() is emitted for the user's clicks but not for setChecked(), so filling a cell
        // or ticking boxes from code does not call back into itemCheckboxClicked(). The row is
        // captured by value and refers to the list as it was when the cell was made.
        connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { itemCheckboxClicked(row, checked); });
        layout->addWidget(box, 0, Qt::AlignCenter);
        return cell;
    }
    if (column == QLatin1String("fileName"))
        return fileNameCell(item);
    QString text;
    if (column == QLatin1String("position")) {
        text = item.value(QStringLiteral("parentName")).toString();
    } else if (column == QLatin1String("size")) {
        text = formatFileSize(AFReplyValue::integerValue(item.value(QStringLiteral("fileSize"))));
    } else if (column == QLatin1String("type")) {
        const QString extension = QFileInfo(item.value(QStringLiteral("fileName")).toString()).suffix();
        // The folder test comes first, so a folder named "v1.2" shows "文件夹" and not "2". A file
        // "a.pdf" shows "PDF", a file without a suffix "文件".
        text = isFolder(item) ? QStringLiteral("文件夹") : extension.isEmpty() ? QStringLiteral("文件") : extension.toUpper();
    } else if (column == QLatin1String("modifyTime")) {
        // Despite the column's identifier, the time shown is the entry's deletion time.
        text = formatDateTime(item.value(QStringLiteral("deleteTime")));
    }
    // A column identifier matched by no branch gets a label with empty text.
    QLabel *label = makeLabel(text, nullptr);
    label->setObjectName(column);
    return label;
}
