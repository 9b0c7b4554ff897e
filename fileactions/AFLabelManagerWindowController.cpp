/*
 * Drives the label window from the first chip to the saved file. Adding a name searches the
 * account's labels, reuses an exact match that has an id or creates a label, and both routes end
 * in addFoundOrCreatedLabel, which changes the chip list and redraws it. Confirming sends the ids
 * to the server, then passes the same records to the state cache, and updates the file node once
 * the cache has accepted them. Replies can outlive the controller, so their handlers hold a
 * QPointer to it and test that before touching its members. The chip list is the single source for
 * the display: chip widgets are thrown away and rebuilt after a change.
 */
#include "fileactions/AFLabelManagerWindowController.h"

#include "fileactions/AFFileActionDialogs.h"
#include "files/AFFileStateManager.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace {

Q_LOGGING_CATEGORY(lcLabelManager, "halvern.fileactions.labels")

constexpr int kWidth = 400;
constexpr int kHeight = 280;

// A palette button: a 14-point circle; the chosen one wears a blue ring 3 points outside it (and a
// white inner ring unless it is colour 0). The button is larger than the circle, so that the ring
// and its pen are drawn whole.
class ColorButton : public QPushButton {
public:
    static constexpr int kDot = 14;
    static constexpr int kRingRoom = 4; // the ring's 3 points and half its pen
    // 14 + 2 × 4 = 22, which is also the step between buttons in buildControls, so neighbours
    // touch without overlapping. Changing the dot or the ring room means changing that step too.
    static constexpr int kSide = kDot + 2 * kRingRoom;
    ColorButton(const QColor &color, bool noColor, QWidget *parent) : QPushButton(parent), m_color(color), m_noColor(noColor)
    {
        setFlat(true);
        setText(QString());
    }
    void setChosen(bool chosen)
    {
        setProperty("chosen", chosen);
        // Changing a dynamic property does not repaint the widget by itself.
        update();
    }

protected:
    // Replaces the button's own painting entirely, so no frame or text appears. In a 22-wide
    // button the circle spans 4 to 18 and the ring's path 1 to 21; its 2-wide pen then reaches
    // exactly 0 and 22.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const QRectF circle(centre.x() - kDot / 2.0, centre.y() - kDot / 2.0, kDot, kDot);
        const bool chosen = property("chosen").toBool();
        // The unchosen white dot gets a thin grey outline, as white alone would show no edge. Once
        // chosen, the blue ring marks it instead.
        painter.setPen(m_noColor && !chosen ? QPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f), 1) : Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
        if (!chosen)
            return;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(platform::ui::systemBlueColor(), 2));
        painter.drawEllipse(circle.adjusted(-3, -3, 3, 3));
        // Drawn after the fill, because this ring lies on the circle itself, one point inside its
        // edge.
        if (!m_noColor) {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor m_color;
    bool m_noColor;
};

} // namespace

AFLabelManagerWindowController::AFLabelManagerWindowController(AFFileNodePtr fileNode, QObject *parent)
    : QObject(parent), m_fileNode(std::move(fileNode))
{
    // Must come first: the two update calls below use the colour buttons and the chip container
    // made here.
    buildControls();
    // The file's current labels, read once.
    const std::optional<QVariantList> names = m_fileNode ? m_fileNode->labelNames() : std::nullopt;
    if (names && !names->isEmpty()) {
        qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 文件已有标签: %1").arg(names->size());
        m_chips.setRecords(AFLabelChipList::recordsFromLabelNames(names));
    }
    updateColorSelection();
    updateSelectedLabelsDisplay();
}

AFLabelManagerWindowController::~AFLabelManagerWindowController()
{
    // The window has no parent, so nothing in the object tree would delete it with the controller.
    // Its controls go with it, and the QPointer is null if the window is already gone.
    delete m_window.data();
}

void AFLabelManagerWindowController::buildControls()
{
    m_window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    m_window->setObjectName(QStringLiteral("labelManagerWindow"));
    m_window->setWindowTitle(QStringLiteral("设置标签"));
    m_window->setFixedSize(kWidth, kHeight);

    m_scrollView = new QScrollArea(m_window);
    m_scrollView->setObjectName(QStringLiteral("labelScrollView"));
    m_scrollView->setGeometry(20, 20, kWidth - 40, 90);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    platform::ui::Layer::of(m_scrollView)->setBackgroundColor(Qt::white);
    platform::ui::Layer::of(m_scrollView)->setBorderWidth(1);
    platform::ui::Layer::of(m_scrollView)->setBorderColor(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    platform::ui::Layer::of(m_scrollView)->setCornerRadius(4);
    m_selectedLabelsContainer = new QWidget;
    m_selectedLabelsContainer->setObjectName(QStringLiteral("selectedLabelsContainer"));
    m_selectedLabelsContainer->resize(360, 60);
    // The scroll area takes ownership of the container. Because widgetResizable stays off, the
    // container keeps the height given by updateSelectedLabelsDisplay: two rows need 80 and fit in
    // the 90 shown, three need 114 and scroll.
    m_scrollView->setWidget(m_selectedLabelsContainer);
    // The scroll area's layer draws the white box and its border: the viewport and the chips'
    // container (which setWidget makes opaque) let it show through instead of covering it.
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_selectedLabelsContainer->setAutoFillBackground(false);

    // The field 20 under the chip area, "新增" 10 to its right and 20 from the right edge.
    const int fieldTop = 20 + 90 + 20;
    // 400 − 20 − 60 = 320, which leaves the field 290 wide, from 20 to 310.
    const int buttonX = kWidth - 20 - 60;
    m_addLabelField = new QLineEdit(m_window);
    m_addLabelField->setObjectName(QStringLiteral("addLabelField"));
    m_addLabelField->setPlaceholderText(QStringLiteral("输入标签名称"));
    m_addLabelField->setGeometry(20, fieldTop, buttonX - 10 - 20, 26);
    m_addLabelField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_addLabelField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(204,204,204); border-radius: 4px; }"));
    m_addButton = AFFileActionDialogs::makeButton(QStringLiteral("新增"), QStringLiteral("addButton"), QSize(60, 24), m_window);
    // The button is 24 high beside a field of 26, so one point down centres it.
    m_addButton->move(buttonX, fieldTop + 1);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addButtonClicked(); });

    const QList<QColor> colors = AFLabelChipList::palette();
    m_colorPickerContainer = new QWidget(m_window);
    m_colorPickerContainer->setObjectName(QStringLiteral("colorPickerContainer"));
    // The 14-point dots lie 22 apart from (20, fieldTop + 46); each button is the dot with room
    // around it for the chosen one's ring.
    m_colorPickerContainer->setGeometry(20 - ColorButton::kRingRoom, fieldTop + 26 + 20 - ColorButton::kRingRoom,
                                        int(colors.size()) * ColorButton::kSide, ColorButton::kSide);
    for (int i = 0; i < colors.size(); ++i) {
        auto *button = new ColorButton(colors[i], i == 0, m_colorPickerContainer);
        button->setObjectName(QStringLiteral("colorButton%1").arg(i));
        button->setProperty("tag", i);
        // The container starts at x = 16, so the dot of button i begins at 16 + 22 × i + 4, that
        // is 20 + 22 × i. Button 7 ends at 176, the container's full width.
        button->setGeometry(i * 22, 0, ColorButton::kSide, ColorButton::kSide);
        // The index is captured by value and must match the palette order, since addButtonClicked
        // later uses it to look up the colour string.
        connect(button, &QPushButton::clicked, this, [this, i] { colorButtonClicked(i); });
        m_colorButtons << button;
    }

    m_confirmButton = AFFileActionDialogs::makeButton(QStringLiteral("确定"), QStringLiteral("confirmButton"), QSize(80, 24), m_window);
    m_cancelButton = AFFileActionDialogs::makeButton(QStringLiteral("取消"), QStringLiteral("cancelButton"), QSize(80, 24), m_window);
    m_confirmButton->move(kWidth - 20 - 80, kHeight - 20 - 24);
    m_cancelButton->move(kWidth - 20 - 80 - 10 - 80, kHeight - 20 - 24);
    m_confirmButton->setDefault(true);
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirmButtonClicked(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    AFFileActionDialogs::onReturnKey(m_window, m_confirmButton, [this] { confirmButtonClicked(); });
    AFFileActionDialogs::onEscapeKey(m_window, m_cancelButton, [this] { cancelButtonClicked(); });
    // The window opens to type a label's name.
    m_addLabelField->setFocus(Qt::OtherFocusReason);
    m_loadingIndicator = new platform::ui::ProgressIndicator(m_window);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setDisplayedWhenStopped(false);
    // Centred over the cancel button and 20 above it: that button is at (210, 236), which puts the
    // 16-point indicator at (242, 200).
    m_loadingIndicator->setGeometry(m_cancelButton->x() + 40 - 8, m_cancelButton->y() - 20 - 16, 16, 16);
}

// Works in two passes because row breaks depend on the widths: the chips are built and measured
// first, then placed. Chips, widths and origins share the order of the records, so one index
// serves all three.
void AFLabelManagerWindowController::updateSelectedLabelsDisplay()
{
    for (QWidget *chip : m_selectedLabelsContainer->findChildren<QWidget *>(QStringLiteral("labelChip"), Qt::FindDirectChildrenOnly))
        delete chip;
    QList<QWidget *> chips;
    QList<int> widths;
    for (const QVariantMap &record : m_chips.records()) {
        QWidget *chip = createLabelView(record);
        chips << chip;
        widths << chip->width();
    }
    const AFLabelChipList::Layout layout = AFLabelChipList::layoutChips(widths);
    m_selectedLabelsContainer->resize(360, layout.height);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        chips[i]->move(layout.origins[i]);
        // A child created under a window already on screen stays hidden until it is shown.
        chips[i]->show();
    }
}

QWidget *AFLabelManagerWindowController::createLabelView(const QVariantMap &record)
{
    auto *chip = new QFrame(m_selectedLabelsContainer);
    chip->setObjectName(QStringLiteral("labelChip"));
    auto *name = new QLabel(record.value(QStringLiteral("name")).toString(), chip);
    name->setObjectName(QStringLiteral("labelChipName"));
    name->setFont(platform::ui::systemFont(12));
    // The font has to be set before this call, because the measured text width decides the width
    // of the whole chip.
    name->adjustSize();
    name->setGeometry(8, 4, name->width(), 18);
    auto *remove = new QPushButton(QStringLiteral("×"), chip);
    remove->setObjectName(QStringLiteral("labelChipDelete"));
    remove->setFlat(true);
    remove->setFont(platform::ui::systemFont(14));
    // right() is x + width − 1, hence the + 1. A name 40 wide puts the "×" at 8 + 40 + 4 = 52 and
    // makes the chip 52 + 16 + 8 = 76 wide.
    remove->setGeometry(name->geometry().right() + 1 + 4, 4, 16, 18);
    remove->setProperty("labelData", record);
    // The handler keeps a copy of the record rather than a position, since positions shift when an
    // earlier chip is removed.
    connect(remove, &QPushButton::clicked, this, [this, record] { deleteLabelClicked(record); });
    // The height of 26 must agree with the row height that layoutChips counts with.
    chip->resize(remove->geometry().right() + 1 + 8, 26);
    platform::ui::Layer *layer = platform::ui::Layer::of(chip);
    layer->setCornerRadius(4);
    QPalette palette = name->palette();
    if (const auto color = AFLabelChipList::chipColor(record.value(QStringLiteral("color")).toString())) {
        // The background is a separate copy because only it becomes translucent; the name is
        // written in the full colour.
        QColor background = *color;
        background.setAlphaF(0.2f);
        layer->setBackgroundColor(background);
        palette.setColor(QPalette::WindowText, *color);
    } else {
        layer->setBackgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f));
        layer->setBorderWidth(1);
        layer->setBorderColor(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
        palette.setColor(QPalette::WindowText, platform::ui::labelColor());
    }
    name->setPalette(palette);
    return chip;
}

void AFLabelManagerWindowController::colorButtonClicked(qint64 index)
{
    // An index without a button leaves the previous choice in place.
    if (index < 0 || index >= m_colorButtons.size())
        return;
    m_selectedColorIndex = index;
    updateColorSelection();
}

void AFLabelManagerWindowController::updateColorSelection()
{
    for (qsizetype i = 0; i < m_colorButtons.size(); ++i) {
        // The cast relies on buildControls filling this list with ColorButton objects only. A
        // pointer is null once its button has been deleted with the window.
        if (auto *button = static_cast<ColorButton *>(m_colorButtons[i].data()))
            button->setChosen(i == m_selectedColorIndex);
    }
}

// Validates the typed name, then looks for it among the account's labels. Nothing is added here:
// the chip appears when the search or creation reply arrives, and the window stays usable until
// then.
void AFLabelManagerWindowController::addButtonClicked()
{
    const QString name = m_addLabelField->text();
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 点击新增按钮，标签名称: %1").arg(name);
    if (name.isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("请输入标签名称"), QStringLiteral("标签名称不能为空"));
        return;
    }
    // Spares a request for a name already shown. The list can change before the reply, so add
    // checks the name again.
    if (m_chips.containsName(name)) {
        AFFileActionDialogs::runAlert(QStringLiteral("标签已存在"), QStringLiteral("该标签已在列表中"));
        return;
    }
    // The colour string is fixed at the click; choosing another palette button while the search
    // runs does not affect this label.
    const QString color = AFLabelChipList::colorStringForPaletteIndex(m_selectedColorIndex);
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 搜索是否存在同名标签: %1").arg(name);
    QPointer<AFLabelManagerWindowController> weakSelf(this);
    AFNetworkManager::sharedManager()->getLabelListWithKeyword(
        name, AFLabelChipList::kSearchLimit, [weakSelf, name, color](const std::optional<QVariantList> &labels, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, name, color, labels, error] {
                // Tested inside the block, when it runs, because the controller may go away
                // between the reply and this point.
                if (!weakSelf)
                    return;
                // A failed search is handled like one without a match: control falls through to
                // createLabel.
                if (!error && labels) {
                    for (const QVariant &entry : *labels) {
                        const QVariantMap label = entry.toMap();
                        // Only an exact name counts; an entry that merely contains the keyword is
                        // passed over.
                        if (label.value(QStringLiteral("name")).toString() != name)
                            continue;
                        const QString id = label.value(QStringLiteral("id")).toString();
                        qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 找到已存在的标签: %1, ID: %2").arg(name, id);
                        if (!id.isEmpty()) {
                            // The chip takes the colour picked in the window; the colour of the
                            // label found is not read.
                            weakSelf->addFoundOrCreatedLabel(name, color, id);
                            return;
                        }
                        // An exact match without an id cannot be saved, so the search ends here
                        // and a label is created.
                        break;
                    }
                }
                weakSelf->createLabel(name, color);
            });
        });
}

// Sends one creation value and turns the first entry of the reply into a chip. The name and colour
// shown are those sent, and only the id is taken from the reply.
void AFLabelManagerWindowController::createLabel(const QString &name, const QString &color)
{
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 标签不存在，创建新标签: %1").arg(name);
    QPointer<AFLabelManagerWindowController> self(this);
    AFNetworkManager::sharedManager()->addLabels(
        {AFLabelChipList::creationValue(name, color)}, [self, name, color](const QVariant &result, const platform::OptionalError &error) {
            platform::runOnMain([self, name, color, result, error] {
                if (!self)
                    return;
                if (error) {
                    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 创建标签失败: %1").arg(error->localizedDescription);
                    AFFileActionDialogs::runAlert(QStringLiteral("创建标签失败"), error->localizedDescription);
                    return;
                }
                // The created labels: the reply's list, or the list under "list".
                const QVariantList created = result.metaType().id() == QMetaType::QVariantList
                                                 ? result.toList()
                                                 : result.toMap().value(QStringLiteral("list")).toList();
                // With no entry in the reply no chip is added, and the typed name stays in the
                // field.
                if (created.isEmpty())
                    return;
                const QVariantMap first = created.first().toMap();
                // Without an id the name stands in for it. The chip still appears, but its record
                // counts as incomplete and setLabelsToFile refuses the list until it is removed.
                const QString id = first.contains(QStringLiteral("id")) ? first.value(QStringLiteral("id")).toString() : name;
                qCInfo(lcLabelManager).noquote()
                    << QStringLiteral("[标签管理] 标签创建成功，添加到展示区: %1, ID: %2, 颜色: %3").arg(name, id, color);
                self->addFoundOrCreatedLabel(name, color, id);
            });
        });
}

// Common end of the search and creation routes. The field is cleared only when a chip was really
// added, so a name that adds nothing remains in the field.
void AFLabelManagerWindowController::addFoundOrCreatedLabel(const QString &name, const QString &color, const QString &id)
{
    ++m_labelsOffered;
    // A second reply for a name already shown (two quick clicks) adds nothing.
    if (!m_chips.add(AFLabelChipList::record(name, color, id)))
        return;
    updateSelectedLabelsDisplay();
    m_addLabelField->clear();
}

// Changes the list in the window only; the file keeps its labels until the list is confirmed.
void AFLabelManagerWindowController::deleteLabelClicked(const QVariantMap &record)
{
    m_chips.remove(record);
    updateSelectedLabelsDisplay();
}

void AFLabelManagerWindowController::confirmButtonClicked()
{
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 点击确定按钮，准备设置标签到文件");
    // An empty list is refused, so removing the last chip and confirming does not clear the file's
    // labels.
    if (m_chips.records().isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("没有选择标签"), QStringLiteral("请先添加标签"));
        return;
    }
    setLabelsToFile();
}

// Saves in two stages: the server first, then the state cache, which is called only after the
// server reports success. The node's labels are set last, once the cache has applied the change.
void AFLabelManagerWindowController::setLabelsToFile()
{
    m_loadingIndicator->startAnimation();
    // Stays disabled until the reply, so that a second click cannot send the list again meanwhile.
    m_confirmButton->setEnabled(false);
    if (const auto incomplete = m_chips.firstIncomplete()) {
        qCInfo(lcLabelManager).noquote()
            << QStringLiteral("[标签管理] 标签 '%1' 缺少有效ID").arg(incomplete->value(QStringLiteral("name")).toString());
        // The controls are restored before the alert, as this path returns without a request whose
        // reply would do it.
        m_loadingIndicator->stopAnimation();
        m_confirmButton->setEnabled(true);
        AFFileActionDialogs::runAlert(QStringLiteral("标签信息不完整"), QStringLiteral("部分标签缺少ID，请重新添加标签"));
        return;
    }
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 所有标签都有有效ID，直接设置到文件");
    const QString fileID = m_fileNode ? m_fileNode->fileID() : QString();
    const QString ids = m_chips.joinedIDs();
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 文件ID: %1").arg(fileID);
    qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 标签IDs: %1").arg(ids);
    // The labels sent, and the file they were sent for, reach the file record and the state
    // cache even when this controller has gone meanwhile (another file's label window replaced
    // it): only the window's own controls need it.
    const AFFileNodePtr node = m_fileNode;
    // Taken together with the ids, so chips added or removed while the request runs do not alter
    // what is recorded for this save.
    const QVariantList records = m_chips.savedRecords();
    QPointer<AFLabelManagerWindowController> weakSelf(this);
    AFNetworkManager::sharedManager()->setFileLabels(fileID, ids, [weakSelf, node, fileID, records](bool success, const platform::OptionalError &error) {
        platform::runOnMain([weakSelf, node, fileID, records, success, error] {
            if (weakSelf) {
                weakSelf->m_loadingIndicator->stopAnimation();
                weakSelf->m_confirmButton->setEnabled(true);
            }
            // On failure the window stays open with its chips, ready for another try. The alert
            // appears only while the controller exists.
            if (!success) {
                const QString text = AFFileActionDialogs::errorText(error, QString());
                qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 设置标签失败: %1").arg(text);
                if (weakSelf)
                    AFFileActionDialogs::runAlert(QStringLiteral("设置标签失败"), text);
                return;
            }
            qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 设置标签成功");
            AFFileStateManager::sharedManager()->applyLabelStateChange(
                fileID, records, [node, fileID, records](bool applied, const platform::OptionalError &stateError) {
                    // The controller is not captured here, so the cache's answer is handled, and a
                    // failure shown, even after it has gone.
                    platform::runOnMain([node, fileID, records, applied, stateError] {
                        if (!applied) {
                            const QString text = AFFileActionDialogs::errorText(stateError, QStringLiteral("无法更新文件标签状态"));
                            qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 企业级状态管理：标签状态更新失败: %1").arg(text);
                            AFFileActionDialogs::runAlert(QStringLiteral("标签状态更新失败"), text);
                            return;
                        }
                        qCInfo(lcLabelManager).noquote() << QStringLiteral("[标签管理] 企业级状态管理：标签状态更新成功");
                        // The node is updated before the notification, so code that reacts by
                        // reading the node finds the new labels.
                        if (node)
                            node->setLabelNames(records);
                        AFFileStateManager::sharedManager()->notifyFileStateUpdate({fileID}, 2, QString(), QStringLiteral("labelManager"));
                    });
                });
            // Closing follows the server's success and does not wait for the cache to confirm.
            if (weakSelf && weakSelf->m_window)
                weakSelf->m_window->close();
        });
    });
}

// Closes without undoing anything: requests under way still deliver their replies, labels already
// created remain in the account, and the controller keeps the edited chips.
void AFLabelManagerWindowController::cancelButtonClicked()
{
    if (m_window)
        m_window->close();
}
