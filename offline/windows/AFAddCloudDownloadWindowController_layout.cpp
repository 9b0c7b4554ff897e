// The add cloud download window's controls: a 680 × 520 window with margins of 20, top down the
// notice box, the hint, the link box, the folder row, the torrent button, the quota row and the
// start button.
#include "offline/windows/AFAddCloudDownloadWindowController.h"

#include "platform/ui/colors.h"
#include "platform/ui/symbol_images.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

using namespace platform::ui;

namespace {

constexpr int kAddWindowWidth = 680;
constexpr int kHeight = 520;
constexpr int kMargin = 20;

const QString kNotice = QStringLiteral(
    "请遵守《Halvern用户服务协议》，严禁利用本服务制作、复制、发布、传送、传播、储存任何违反国家法律法规规定、妨害公序良俗、"
    "侵犯其他第三方合法权益或干扰本服务的正常运营的内容。");
const QString kHint = QStringLiteral("支持HTTP、HTTPS、FTP、磁力链和电驴链接，换行可添加多个");

// Style sheets take the colour as #rrggbb with the alpha dropped: the notice background (1.0,
// 0.96, 0.82) becomes #fff5d1.
QString rgb(const QColor &color) { return color.name(QColor::HexRgb); }

QLabel *makeLabel(QWidget *parent, const QString &objectName, const QString &text, qreal points, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(systemFont(points));
    // The colour goes into the palette, where showQuota can later swap it for the quota tone
    // without a style sheet.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A borderless underlined link in the system blue.
QPushButton *makeLinkButton(QWidget *parent, const QString &objectName, const QString &title)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = systemFont(12);
    font.setUnderline(true);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                              .arg(rgb(systemBlueColor())));
    // No layout manages these windows' controls, so the button has to take its size here, after
    // the font and style are set. The callers centre it by its height.
    button->adjustSize();
    return button;
}

// Return (without Shift or Option) in the link box starts the add; Shift+Return breaks the line.
class ReturnStarts : public QObject {
public:
    // The parent owns the filter, so it lives exactly as long as the text box it is given.
    ReturnStarts(QObject *parent, std::function<void()> start) : QObject(parent), m_start(std::move(start)) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ShortcutOverride ahead of the key press to ask whether the widget wants the
        // key. Accepting it keeps a shortcut on Return from taking the key before the KeyPress
        // arrives.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the one on the numeric keypad.
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!isReturn || (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)))
            return QObject::eventFilter(watched, event);
        event->accept();
        // One stroke can bring both events; starting on the KeyPress alone keeps it from starting
        // twice. Returning true then stops the text box from inserting a line break.
        if (event->type() == QEvent::KeyPress)
            m_start();
        return true;
    }

private:
    std::function<void()> m_start;
};

} // namespace

// Places the controls by hand from top to bottom, with y holding the first free row below the last
// one placed, so a section may be moved only together with its y. The window owns all the
// controls, and the raw member pointers are good as long as m_window is. The constructor calls
// this, and showWindow does when the window has gone.
void AFAddCloudDownloadWindowController::createWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("addCloudDownloadWindow"));
    window->setWindowTitle(QStringLiteral("添加云下载"));
    window->setFixedSize(kAddWindowWidth, kHeight);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, windowBackgroundColor());
    window->setPalette(palette);
    m_window = window;
    const int fullWidth = kAddWindowWidth - 2 * kMargin;

    // 1. The notice box.
    m_agreementBox = new QFrame(window);
    m_agreementBox->setObjectName(QStringLiteral("agreementBox"));
    // The selector names the box because QLabel is itself a QFrame: a plain QFrame rule would draw
    // the border around the label inside as well.
    m_agreementBox->setStyleSheet(QStringLiteral("QFrame#agreementBox { background: %1; border: 1px solid %2; border-radius: 4px; }")
                                      .arg(rgb(QColor::fromRgbF(1.0, 0.96, 0.82)), rgb(QColor::fromRgbF(0.95, 0.86, 0.55))));
    m_agreementLabel = makeLabel(m_agreementBox, QStringLiteral("agreementLabel"), kNotice, 12, QColor::fromRgbF(0.4, 0.3, 0.1));
    m_agreementLabel->setWordWrap(true);
    m_agreementLabel->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    const int labelWidth = fullWidth - 2 * 15;
    // The height depends on how the notice wraps at 610 pixels (640 less 15 on both sides), so
    // word wrap and font must be set before. A longer notice makes the box taller and pushes the
    // rows below down.
    const int labelHeight = m_agreementLabel->heightForWidth(labelWidth);
    m_agreementLabel->setGeometry(15, 15, labelWidth, labelHeight);
    m_agreementBox->setGeometry(kMargin, kMargin, fullWidth, labelHeight + 30);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a box at 20 with height
    // 80 has bottom 99, and y becomes 100.
    int y = m_agreementBox->geometry().bottom() + 1;

    // 2. The hint.
    m_hintLabel = makeLabel(window, QStringLiteral("hintLabel"), kHint, 11, secondaryLabelColor());
    m_hintLabel->setGeometry(kMargin, y + 15, fullWidth, m_hintLabel->sizeHint().height());
    y = m_hintLabel->geometry().bottom() + 1;

    // 3. The link box.
    m_urlTextView = new QPlainTextEdit(window);
    m_urlTextView->setObjectName(QStringLiteral("urlTextView"));
    m_urlTextView->setFont(systemFont(13));
    m_urlTextView->setFrameShape(QFrame::StyledPanel);
    m_urlTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_urlTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_urlTextView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab types a tab instead of leaving the box; linesOfText trims tabs at the ends of a line.
    m_urlTextView->setTabChangesFocus(false);
    m_urlTextView->setContextMenuPolicy(Qt::NoContextMenu); // the toolkit's menu would be English
    QPalette textPalette = m_urlTextView->palette();
    textPalette.setColor(QPalette::Base, textBackgroundColor());
    textPalette.setColor(QPalette::Text, labelColor());
    m_urlTextView->setPalette(textPalette);
    // Return takes the same road as the start button, with the same checks.
    m_urlTextView->installEventFilter(new ReturnStarts(m_urlTextView, [this] { startDownloadAction(); }));
    m_urlTextView->setGeometry(kMargin, y + 8, fullWidth, 180);
    y = m_urlTextView->geometry().bottom() + 1;

    // 4. The folder row.
    m_saveLocationLabel = makeLabel(window, QStringLiteral("saveLocationLabel"), QStringLiteral("保存到："), 13, labelColor());
    m_saveLocationLabel->adjustSize();
    m_saveDirectoryPopUpButton = new QComboBox(window);
    m_saveDirectoryPopUpButton->setObjectName(QStringLiteral("saveDirectoryPopUpButton"));
    m_saveDirectoryPopUpButton->setFont(systemFont(13));
    m_saveDirectoryPopUpButton->setMinimumWidth(150);
    m_saveDirectoryPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The row is as high as the taller control and both are centred in it: with a label of 16 and
    // a pop-up of 24, the label sits 4 pixels lower than the row's top.
    const int rowHeight = std::max(m_saveLocationLabel->height(), m_saveDirectoryPopUpButton->sizeHint().height());
    const int rowTop = y + 20;
    m_saveLocationLabel->move(kMargin, rowTop + (rowHeight - m_saveLocationLabel->height()) / 2);
    // The width is a fixed 200, since the pop-up is still empty here and its contents can't give
    // one.
    m_saveDirectoryPopUpButton->setGeometry(m_saveLocationLabel->geometry().right() + 1 + 10,
                                            rowTop + (rowHeight - m_saveDirectoryPopUpButton->sizeHint().height()) / 2,
                                            200, m_saveDirectoryPopUpButton->sizeHint().height());
    y = rowTop + rowHeight;

    // 5. The torrent button.
    m_addBTTaskButton = new QPushButton(QStringLiteral("添加BT任务"), window);
    m_addBTTaskButton->setObjectName(QStringLiteral("addBTTaskButton"));
    m_addBTTaskButton->setAutoDefault(false);
    m_addBTTaskButton->setFont(systemFont(13));
    m_addBTTaskButton->setGeometry(kMargin, y + 20, 120, 28);
    // The lambda holds a bare this. That works because the controller's destructor deletes the
    // window and its buttons, so no click can arrive afterwards.
    QObject::connect(m_addBTTaskButton, &QPushButton::clicked, m_addBTTaskButton, [this] { addBTTaskAction(); });
    y = m_addBTTaskButton->geometry().bottom() + 1;

    // 6. The quota row.
    const int quotaTop = y + 20;
    m_quotaTipLabel = makeLabel(window, QStringLiteral("quotaTipLabel"), QStringLiteral("本月配额："), 12, secondaryLabelColor());
    m_quotaTipLabel->adjustSize();
    m_quotaTipLabel->move(kMargin, quotaTop);
    m_quotaLabel = makeLabel(window, QStringLiteral("quotaLabel"), QStringLiteral("剩1499/总1500个"), 12, labelColor());
    m_quotaInfoIcon = new QLabel(window);
    m_quotaInfoIcon->setObjectName(QStringLiteral("quotaInfoIcon"));
    m_quotaInfoIcon->setPixmap(systemSymbolImage(QStringLiteral("info.circle")).pixmapTinted(secondaryLabelColor(), QSizeF(16, 16)));
    m_buyQuotaButton = makeLinkButton(window, QStringLiteral("buyQuotaButton"), QStringLiteral("购买配额"));
    QObject::connect(m_buyQuotaButton, &QPushButton::clicked, m_buyQuotaButton, [this] { buyQuotaAction(); });
    // Must come after the tip label is in place and the figures, icon and link exist, as it uses
    // all four.
    placeQuotaRow();

    // 7. The start button, and the agreement link level with it at the left margin.
    m_startDownloadButton = new QPushButton(QStringLiteral("开始下载"), window);
    m_startDownloadButton->setObjectName(QStringLiteral("startDownloadButton"));
    m_startDownloadButton->setAutoDefault(false);
    m_startDownloadButton->setDefault(true);
    m_startDownloadButton->setFont(systemFont(14, QFont::Medium));
    // The disabled colour is what the user sees while setStarting(true) holds the button during an
    // add.
    m_startDownloadButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: white; }")
            .arg(rgb(systemBlueColor()), rgb(systemBlueColor().darker(115)), rgb(systemBlueColor().lighter(130))));
    // Measured from the window's bottom, not from y: the top is 520 - 30 - 36 = 454 and the left
    // edge (680 - 140) / 2 = 270. Taller rows above bring the quota row closer to it but don't
    // move it.
    m_startDownloadButton->setGeometry((kAddWindowWidth - 140) / 2, kHeight - 30 - 36, 140, 36);
    QObject::connect(m_startDownloadButton, &QPushButton::clicked, m_startDownloadButton, [this] { startDownloadAction(); });

    m_agreementLinkButton = makeLinkButton(window, QStringLiteral("agreementLinkButton"), QStringLiteral("《Halvern用户服务协议》"));
    // Centred on the start button, so that one has to have its geometry already.
    m_agreementLinkButton->move(kMargin, m_startDownloadButton->geometry().center().y() - m_agreementLinkButton->height() / 2);
    QObject::connect(m_agreementLinkButton, &QPushButton::clicked, m_agreementLinkButton, [this] { openServiceAgreement(); });
}

void AFAddCloudDownloadWindowController::placeQuotaRow()
{
    // The icon and the link follow the figures, wherever their text ends.
    m_quotaLabel->adjustSize();
    const int top = m_quotaTipLabel->y();
    // The tip label is the fixed point of the row, and the icon and link are centred on its
    // middle.
    const int middle = top + m_quotaTipLabel->height() / 2;
    m_quotaLabel->move(m_quotaTipLabel->geometry().right() + 1 + 5, top);
    // If the figures start at 90 and are 110 wide, right() is 199, the icon goes to 205 and the
    // link to 205 + 16 + 8 = 229.
    const int iconX = m_quotaLabel->geometry().right() + 1 + 5;
    m_quotaInfoIcon->setGeometry(iconX, middle - 8, 16, 16);
    m_buyQuotaButton->move(iconX + 16 + 8, middle - m_buyQuotaButton->height() / 2);
}
