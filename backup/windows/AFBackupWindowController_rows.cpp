// The backup window's content: the loaders of each kind, the row views and the ticks.
#include "backup/windows/AFBackupWindowController.h"

#include "backup/windows/AFBackupSampleContent.h"
#include "backup/windows/AFBackupWindowController_p.h"
#include "backup/windows/AFBackupWindowViews_p.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"

#include <QCheckBox>
#include <QLabel>

using namespace platform::ui;

namespace {

QLabel *rowLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A 40 × 40 circle in `color` with `text` centred in white.
QWidget *circleGraphic(const QColor &color, const QString &text)
{
    auto *circle = new LayerView;
    circle->setObjectName(QStringLiteral("rowGraphic"));
    circle->layer()->setCornerRadius(20);
    circle->layer()->setBackgroundColor(color);
    circle->setFixedSize(40, 40);
    auto *label = rowLabel(text, systemFont(18, QFont::Medium), Qt::white, circle);
    label->setObjectName(QStringLiteral("rowGraphicText"));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, 0, 40, 40);
    return circle;
}

// A 30 × 30 symbol tinted `tint`.
QWidget *symbolGraphic(const QString &symbol, const QColor &tint)
{
    auto *view = new ImageView;
    view->setObjectName(QStringLiteral("rowGraphic"));
    view->setFixedSize(30, 30);
    view->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    view->setImage(systemSymbolImage(symbol).pixmapTinted(tint, QSizeF(30, 30)));
    view->setProperty("symbolName", symbol);
    return view;
}

} // namespace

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

QWidget *AFBackupWindowController::viewForRow(qint64 row)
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

QWidget *AFBackupWindowController::rowView(qint64 row, QWidget *graphic, const QString &title, const QString &subtitle)
{
    auto *view = new LayerView;
    view->setObjectName(QStringLiteral("contentRow"));
    view->setProperty("row", row);

    auto *checkbox = new QCheckBox(view);
    checkbox->setObjectName(QStringLiteral("contentCheckbox"));
    checkbox->setProperty("tag", row);
    checkbox->setChecked(m_selectedContentIndexes.contains(row));
    const QPointer<QCheckBox> sender = checkbox;
    connect(checkbox, &QCheckBox::clicked, this, [this, sender] {
        if (sender)
            contentCheckboxAction(sender);
    });

    graphic->setParent(view);
    auto *titleLabel = rowLabel(title, systemFont(14), labelColor(), view);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));

    std::vector<LayoutConstraintPtr> constraints{
        leadingAnchor(checkbox).constraintEqualTo(leadingAnchor(view), 10),
        centerYAnchor(checkbox).constraintEqualTo(centerYAnchor(view)),
        leadingAnchor(graphic).constraintEqualTo(trailingAnchor(checkbox), 10),
        centerYAnchor(graphic).constraintEqualTo(centerYAnchor(view)),
        leadingAnchor(titleLabel).constraintEqualTo(trailingAnchor(graphic), 15),
        centerYAnchor(titleLabel).constraintEqualTo(centerYAnchor(view), -10),
    };
    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = rowLabel(subtitle, systemFont(12), secondaryLabelColor(), view);
        subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
        constraints.push_back(leadingAnchor(subtitleLabel).constraintEqualTo(leadingAnchor(titleLabel)));
        constraints.push_back(topAnchor(subtitleLabel).constraintEqualTo(bottomAnchor(titleLabel), 2));
    }
    LayoutConstraint::activateConstraints(constraints);
    return view;
}

QWidget *AFBackupWindowController::createContactCellViewForRow(qint64 row)
{
    if (row < 0 || row >= m_contacts.size())
        return nullptr;
    const platform::VCardContact &contact = m_contacts.at(row);
    return rowView(row, circleGraphic(systemBlueColor(), AFBackupSampleContent::contactInitial(contact)),
                   AFBackupSampleContent::contactTitle(contact), AFBackupSampleContent::contactSubtitle(contact));
}

QWidget *AFBackupWindowController::createPhotoCellViewForRow(qint64 row)
{
    auto *image = new ImageView;
    image->setObjectName(QStringLiteral("rowGraphic"));
    image->setFixedSize(50, 50);
    image->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    Layer::of(image)->setCornerRadius(4);
    Layer::of(image)->setBackgroundColor(tertiaryLabelColor());
    return rowView(row, image, QStringLiteral("照片"), QStringLiteral("2024-01-01"));
}

QWidget *AFBackupWindowController::createWechatCellViewForRow(qint64 row)
{
    return rowView(row, symbolGraphic(QStringLiteral("doc.fill"), systemGreenColor()), QStringLiteral("微信文件"),
                   QStringLiteral("1.2 MB"));
}

QWidget *AFBackupWindowController::createMessageCellViewForRow(qint64 row)
{
    return rowView(row, circleGraphic(systemCyanColor(), QStringLiteral("Q")), QStringLiteral("好友"),
                   QStringLiteral("最后一条消息内容..."));
}

QWidget *AFBackupWindowController::createDocumentCellViewForRow(qint64 row)
{
    return rowView(row, symbolGraphic(QStringLiteral("doc.text.fill"), systemPurpleColor()), QStringLiteral("文档.pdf"),
                   QStringLiteral("昨天 14:30"));
}

void AFBackupWindowController::contentCheckboxAction(QCheckBox *sender)
{
    const qint64 row = sender->property("tag").toLongLong();
    if (sender->isChecked())
        m_selectedContentIndexes.insert(row);
    else
        m_selectedContentIndexes.remove(row);
    updateSelectAllButton();
}

void AFBackupWindowController::updateSelectAllButton()
{
    m_selectAllButton->setSelectAllState(
        AFBackupWindowRules::selectAllState(numberOfRows(), m_selectedContentIndexes.size()));
}

void AFBackupWindowController::selectAllAction()
{
    m_selectedContentIndexes = AFBackupWindowRules::rowsTickedBySelectAll(m_selectAllButton->selectAllState(), numberOfRows());
    reloadContent();
}
