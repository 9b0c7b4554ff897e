// The controls of the share settings window, at their frames (origin at the bottom left of the
// 600 × 560 content view).
#include "share/windows/AFShareDetailWindow.h"

#include "share/windows/AFShareDurationSegment.h"
#include "share/windows/AFShareSettingsRules.h"
#include "share/windows/AFShareWindowParts.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"

#include <QCheckBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

using namespace platform::ui;
using namespace AFShareWindowParts;

namespace {

// Adjacent literals join into one string without line breaks, so word wrap in the warning label
// decides where the text breaks. The label's frame is fixed at 550 × 45, so a longer text needs a
// taller label and strip.
const QString kWarning = QStringLiteral(
    "警告！严禁利用Halvern提供的服务上传、发布、传送、共享、分享、存储或传播任何反动、暴力、色情以及其他违反法律法规、政策、"
    "公序良俗、社会公德、干扰Vexo正常运营、侵犯其他老乡或第三方合法权益的内容。使用Halvern分享服务即表示你已阅读并接受"
    "《Halvern用户分享服务协议》，请严格遵守法律法规。");

// Used for the captions and for the two access code fields alike, so a change of font here reaches
// both.
QLabel *sectionLabel(const QString &objectName, const QString &text)
{
    return makeLabel(objectName, text, systemFont(13), labelColor());
}

// With exclusivity off Qt flips just the clicked button, and a click on a radio that is on turns
// it off. The handler of the click therefore has to set both radios.
QRadioButton *makeRadio(const QString &objectName, bool on)
{
    auto *radio = new QRadioButton;
    radio->setObjectName(objectName);
    radio->setAutoExclusive(false); // the window decides which one is on
    radio->setChecked(on);
    return radio;
}

// The tick is set before setupUI connects anything, and setupUI listens to clicked, so the
// starting state sends no request.
QCheckBox *makeCheckbox(const QString &objectName, const QString &title, bool ticked)
{
    auto *box = new QCheckBox(title);
    box->setObjectName(objectName);
    box->setFont(systemFont(12));
    box->setChecked(ticked);
    return box;
}

} // namespace

// Builds the controls once, inside m_window, which has to exist by then. m_readOnlyMode is read
// during the build, so it must be set before the call as well. Labels that depend on the share are
// created empty here.
void AFShareDetailWindow::setupUI()
{
    QWidget *content = m_window;

    // Warning strip.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("warningStrip"));
    Layer::of(strip)->setBackgroundColor(colorWithAlpha(systemYellowColor(), 0.1));
    // The warning takes three lines at this width: the strip reaches down to just above the
    // shared item's icon.
    place(content, strip, Rect(0, 500, 600, 55));
    auto *caution = new QLabel;
    caution->setObjectName(QStringLiteral("cautionImage"));
    caution->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), systemYellowColor(), 20));
    // Frames inside the strip count from the strip's own corner. The image spans 17 to 37 of 55,
    // which centres it to within half a point.
    place(strip, caution, Rect(10, 17, 20, 20));
    m_warningLabel = makeLabel(QStringLiteral("warningLabel"), kWarning, systemFont(10), systemOrangeColor());
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(strip, m_warningLabel, Rect(35, 5, 550, 45));

    // The shared item.
    m_fileIcon = new QLabel;
    m_fileIcon->setObjectName(QStringLiteral("fileIcon"));
    m_fileIcon->setPixmap(symbolPixmap(QStringLiteral("folder.fill"), systemBlueColor().lighter(130), 48));
    place(content, m_fileIcon, Rect(20, 450, 48, 48));
    m_fileNameLabel = makeLabel(QStringLiteral("fileNameLabel"), QString(), systemFont(14, QFont::Medium), labelColor());
    // Name and size share the icon's height: the size takes 450 to 470, the name 475 to 495.
    place(content, m_fileNameLabel, Rect(80, 475, 300, 20));
    m_fileSizeLabel = makeLabel(QStringLiteral("fileSizeLabel"), QString(), systemFont(12), secondaryLabelColor());
    place(content, m_fileSizeLabel, Rect(80, 450, 300, 20));

    // Validity period.
    place(content, sectionLabel(QStringLiteral("durationTitle"), QStringLiteral("有效期：")), Rect(20, 400, 80, 20));
    // Segments are 65 wide in a frame of 400, so six fit (390) and a seventh (455) would run over
    // the edge.
    m_durationSegment = new AFShareDurationSegment(AFShareSettingsRules::durationLabels(), 65);
    m_durationSegment->setObjectName(QStringLiteral("durationSegment"));
    m_durationSegment->setSelectedSegment(AFShareSettingsRules::kDefaultDurationSegment);
    // Disabling the parent widget disables its segment buttons too, which switches them to the
    // disabled colours of their style sheet.
    m_durationSegment->setEnabled(!m_readOnlyMode);
    // The segment stores a plain callback, not a connection that Qt drops with the receiver, so it
    // must not be clicked once this object is gone.
    m_durationSegment->setAction([this](int index) { durationSegmentChanged(index); });
    place(content, m_durationSegment, Rect(100, 397, 400, 25));
    m_expireTimeLabel = makeLabel(QStringLiteral("expireTimeLabel"), QString(), systemFont(12), secondaryLabelColor());
    place(content, m_expireTimeLabel, Rect(20, 365, 500, 20));

    // Access code.
    place(content, sectionLabel(QStringLiteral("codeTitle"), QStringLiteral("访问码：")), Rect(20, 325, 80, 20));
    m_systemCodeRadio = makeRadio(QStringLiteral("systemCodeRadio"), true);
    place(content, m_systemCodeRadio, Rect(100, 325, 20, 20));
    m_systemCodeField = sectionLabel(QStringLiteral("systemCodeField"), QString());
    place(content, m_systemCodeField, Rect(125, 325, 80, 20));
    m_customCodeRadio = makeRadio(QStringLiteral("customCodeRadio"), false);
    place(content, m_customCodeRadio, Rect(190, 325, 20, 20));
    m_customCodeField = sectionLabel(QStringLiteral("customCodeField"), QString());
    place(content, m_customCodeField, Rect(215, 325, 80, 20));
    m_codeSettingButton = new QPushButton;
    m_codeSettingButton->setObjectName(QStringLiteral("codeSettingButton"));
    m_codeSettingButton->setFlat(true);
    m_codeSettingButton->setAutoDefault(false);
    m_codeSettingButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_codeSettingButton->setIcon(QIcon(symbolPixmap(QStringLiteral("gearshape"), labelColor(), 16)));
    m_codeSettingButton->setIconSize(QSize(16, 16));
    m_codeSettingButton->setToolTip(QStringLiteral("设置自定义访问码"));
    place(content, m_codeSettingButton, Rect(300, 323, 24, 24));
    // The read-only case both disables these controls and leaves them without a connection. The
    // period was disabled above; the check boxes, the limit field and the copy button are
    // connected in either mode.
    if (m_readOnlyMode) {
        m_systemCodeRadio->setEnabled(false);
        m_customCodeRadio->setEnabled(false);
        m_codeSettingButton->setEnabled(false);
    } else {
        // clicked comes from the user, while toggled would also come from setChecked: with
        // toggled, putting a radio back after a refusal would count as a new choice.
        connect(m_systemCodeRadio, &QRadioButton::clicked, this, [this] { codeRadioChanged(m_systemCodeRadio); });
        connect(m_customCodeRadio, &QRadioButton::clicked, this, [this] { codeRadioChanged(m_customCodeRadio); });
        connect(m_codeSettingButton, &QPushButton::clicked, this, &AFShareDetailWindow::showCodeSettingDialog);
    }

    m_autoFillCodeCheckbox = makeCheckbox(QStringLiteral("autoFillCodeCheckbox"), QStringLiteral("分享链接自动填充访问码"), true);
    place(content, m_autoFillCodeCheckbox, Rect(20, 290, 250, 20));
    connect(m_autoFillCodeCheckbox, &QCheckBox::clicked, this, &AFShareDetailWindow::autoFillCodeCheckboxChanged);

    // Receive limit and access accounts.
    place(content, sectionLabel(QStringLiteral("receiveCountTitle"), QStringLiteral("接收次数：")), Rect(20, 255, 80, 20));
    m_receiveCountField = new QLineEdit;
    m_receiveCountField->setObjectName(QStringLiteral("receiveCountField"));
    m_receiveCountField->setFont(systemFont(13));
    // Shown while the field is empty, to say that there is no limit by default. No validator is
    // set here, so receiveCountChanged has to deal with the text as typed.
    m_receiveCountField->setPlaceholderText(QStringLiteral("默认不限制"));
    place(content, m_receiveCountField, Rect(100, 255, 150, 22));
    // Return and the end of editing both end up here, once each.
    connect(m_receiveCountField, &QLineEdit::editingFinished, this, &AFShareDetailWindow::receiveCountChanged);
    place(content, sectionLabel(QStringLiteral("accessAccountTitle"), QStringLiteral("访问账号：")), Rect(20, 220, 80, 20));
    place(content, makeLabel(QStringLiteral("accessAccountText"), QStringLiteral("不限制"), systemFont(12), secondaryLabelColor()),
          Rect(100, 220, 100, 22));

    m_allowGuestCheckbox = makeCheckbox(QStringLiteral("allowGuestCheckbox"), QStringLiteral("允许免登录下载"), false);
    place(content, m_allowGuestCheckbox, Rect(20, 185, 400, 20));
    connect(m_allowGuestCheckbox, &QCheckBox::clicked, this, &AFShareDetailWindow::allowGuestCheckboxChanged);

    auto *separator = new QFrame;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    // A plain QFrame line is drawn in the palette's WindowText colour, so the separator colour
    // goes in there. The palette is copied, changed and set back because palette() gives read-only
    // access.
    QPalette palette = separator->palette();
    palette.setColor(QPalette::WindowText, separatorColor());
    separator->setPalette(palette);
    place(content, separator, Rect(20, 135, 560, 1));

    // The link.
    place(content, makeLabel(QStringLiteral("linkTitle"), QStringLiteral("分享"), systemFont(14, QFont::Medium), labelColor()),
          Rect(20, 105, 100, 20));
    m_shareUrlField = new QLineEdit;
    m_shareUrlField->setObjectName(QStringLiteral("shareUrlField"));
    // Read-only rather than disabled, so the link can still be selected and copied by hand.
    m_shareUrlField->setReadOnly(true);
    m_shareUrlField->setFont(systemFont(12));
    place(content, m_shareUrlField, Rect(20, 65, 400, 25));
    m_linkCopyButton = makePushButton(QStringLiteral("linkCopyButton"), QStringLiteral("复制"));
    place(content, m_linkCopyButton, Rect(430, 65, 60, 25));
    connect(m_linkCopyButton, &QPushButton::clicked, this, &AFShareDetailWindow::copyShareLink);
}
