/*
 * Runs the preferences window for the download folder and the numbers of parallel transfers.
 * Creation builds the widgets, lays them out, then fills them from the user defaults; showWindow()
 * fills them again each time. There is no confirm step: each user change goes through its handler,
 * which updates the member, writes the defaults, synchronizes and posts a notification carrying
 * the current settings. The members hold the current path and counts, while the check box itself
 * holds the default-location choice. Because the notification is built from these, they must be up
 * to date before it is posted.
 */
#include "settings/windows/AFSettingsWindowController.h"

#include "app/AFDataCenter.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "platform/ui/window_drag.h"
#include "platform/ui/window_order.h"
#include "platform/user_defaults.h"
#include "settings/AFTransferSettings.h"
#include "settings/windows/AFDownloadFolderSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Also bounds the hint label: 500 - 40 leaves it at most 460 wide, a margin of 20 on each side.
constexpr QSize kContentSize(500, 320);

// The window moves when its background is dragged.
class SettingsWindow : public QWidget {
public:
    SettingsWindow() : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A label ignores a press, which then travels up to the window with its position mapped;
        // childAt() finds the label there, so a drag starts from bare background and not from
        // text.
        if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
            platform::ui::performWindowDrag(this, *event);
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

// The colour is copied into the label's palette when it is made, under WindowText, the role QLabel
// draws its text with.
QLabel *makeStaticLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Looks the entry up by its data, not its position. A tag that is not in the list, such as 9 among
// 1 to 5, gives index -1 and leaves the choice as it was.
void selectTag(QComboBox *popUp, qint64 tag)
{
    const int index = popUp->findData(tag);
    if (index >= 0)
        popUp->setCurrentIndex(index);
}

// Gives 0 when nothing is chosen, a value no entry carries; callers check the result with
// isValidTaskCount() before storing it.
qint64 selectedTag(const QComboBox *popUp)
{
    return popUp->currentIndex() < 0 ? 0 : popUp->currentData().toLongLong();
}

} // namespace

AFSettingsWindowController::AFSettingsWindowController(QObject *parent) : QObject(parent)
{
    createWindow();
}

// The window is made without a Qt parent, so it has to be deleted here; its child widgets go with
// it. If it is already gone the pointer is null and the delete does nothing.
AFSettingsWindowController::~AFSettingsWindowController()
{
    delete m_window.data();
}

void AFSettingsWindowController::createWindow()
{
    auto *window = new SettingsWindow;
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(QStringLiteral("偏好设置"));
    window->setFixedSize(kContentSize);
    platform::ui::Layer::of(window)->setBackgroundColor(platform::ui::controlBackgroundColor());
    platform::ui::centerWindow(window);
    // Must be set before createUI(), which takes its parent widget from m_window. loadSettings()
    // comes last because it writes into the widgets createUI() makes.
    m_window = window;
    createUI();
    loadSettings();
}

void AFSettingsWindowController::createUI()
{
    using namespace platform::ui;
    QWidget *content = m_window;
    QLabel *downloadTitle = makeStaticLabel(content, QStringLiteral("下载设置"), systemFont(14, QFont::DemiBold), labelColor());
    QLabel *locationLabel = makeStaticLabel(content, QStringLiteral("下载位置:"), systemFont(13), labelColor());
    locationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_downloadLocationTextField = new QLineEdit(content);
    m_downloadLocationTextField->setObjectName(QStringLiteral("downloadLocationTextField"));
    // The path can't be typed: it changes through the folder sheet, the check box or a reload, so
    // the field text and m_selectedDownloadPath are set together.
    m_downloadLocationTextField->setReadOnly(true);
    m_downloadLocationTextField->setFont(systemFont(13));
    m_downloadLocationTextField->setPlaceholderText(QStringLiteral("点击「选择文件夹」按钮设置下载位置"));

    m_browseButton = new QPushButton(QStringLiteral("选择文件夹"), content);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    connect(m_browseButton, &QPushButton::clicked, this, [this] { browseButtonClicked(m_browseButton); });

    m_useDefaultLocationCheckBox = new QCheckBox(QStringLiteral("每次下载时询问保存位置"), content);
    m_useDefaultLocationCheckBox->setObjectName(QStringLiteral("useDefaultLocationCheckBox"));
    m_useDefaultLocationCheckBox->setFont(systemFont(12));
    m_useDefaultLocationCheckBox->setChecked(false);
    // clicked is sent for user clicks and not for setChecked(), so filling the box in
    // loadSettings() does not write the defaults or post a notification.
    connect(m_useDefaultLocationCheckBox, &QCheckBox::clicked, this,
            [this] { useDefaultLocationChanged(m_useDefaultLocationCheckBox); });

    QLabel *transferTitle = makeStaticLabel(content, QStringLiteral("传输设置"), systemFont(14, QFont::DemiBold), labelColor());
    QLabel *uploadLabel = makeStaticLabel(content, QStringLiteral("同时上传数:"), systemFont(13), labelColor());
    uploadLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_maxUploadTasksPopUpButton = new QComboBox(content);
    m_maxUploadTasksPopUpButton->setObjectName(QStringLiteral("maxUploadTasksPopUpButton"));
    setupTaskCountPopUpButton(m_maxUploadTasksPopUpButton);
    // activated is sent when the user picks an entry, not when selectTag() sets one, so loading
    // stays silent. It is also sent when the same entry is picked again, which stores and posts
    // once more.
    connect(m_maxUploadTasksPopUpButton, &QComboBox::activated, this,
            [this] { uploadTasksChanged(m_maxUploadTasksPopUpButton); });

    QLabel *downloadLabel = makeStaticLabel(content, QStringLiteral("同时下载数:"), systemFont(13), labelColor());
    downloadLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_maxDownloadTasksPopUpButton = new QComboBox(content);
    m_maxDownloadTasksPopUpButton->setObjectName(QStringLiteral("maxDownloadTasksPopUpButton"));
    setupTaskCountPopUpButton(m_maxDownloadTasksPopUpButton);
    connect(m_maxDownloadTasksPopUpButton, &QComboBox::activated, this,
            [this] { downloadTasksChanged(m_maxDownloadTasksPopUpButton); });

    QLabel *infoLabel = makeStaticLabel(content, QStringLiteral("提示：增加同时传输数可能会影响传输速度"), systemFont(11),
                                        secondaryLabelColor());
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    setupConstraints(downloadTitle, transferTitle, locationLabel, uploadLabel, downloadLabel, infoLabel);
}

// Each row hangs from the one above it, so changing one gap moves everything below. The controls
// of a row are centred on its label.
void AFSettingsWindowController::setupConstraints(QLabel *downloadTitle, QLabel *transferTitle, QLabel *locationLabel,
                                                  QLabel *uploadLabel, QLabel *downloadLabel, QLabel *infoLabel)
{
    using namespace platform::ui;
    QWidget *content = m_window;
    QWidget *field = m_downloadLocationTextField;
    QWidget *browse = m_browseButton;
    QWidget *box = m_useDefaultLocationCheckBox;
    QWidget *upload = m_maxUploadTasksPopUpButton;
    QWidget *download = m_maxDownloadTasksPopUpButton;
    // Negative constants count back from the right. In a 500 wide window the location label spans
    // 20 to 100 and the button 380 to 480, so the field gets what is left, 110 to 370, a width of
    // 260.
    LayoutConstraint::activateConstraints({
        topAnchor(downloadTitle).constraintEqualTo(topAnchor(content), 20),
        leadingAnchor(downloadTitle).constraintEqualTo(leadingAnchor(content), 20),
        topAnchor(locationLabel).constraintEqualTo(bottomAnchor(downloadTitle), 20),
        leadingAnchor(locationLabel).constraintEqualTo(leadingAnchor(content), 20),
        widthAnchor(locationLabel).constraintEqualToConstant(80),
        leadingAnchor(field).constraintEqualTo(trailingAnchor(locationLabel), 10),
        centerYAnchor(field).constraintEqualTo(centerYAnchor(locationLabel)),
        trailingAnchor(field).constraintEqualTo(leadingAnchor(browse), -10),
        trailingAnchor(browse).constraintEqualTo(trailingAnchor(content), -20),
        centerYAnchor(browse).constraintEqualTo(centerYAnchor(locationLabel)),
        widthAnchor(browse).constraintEqualToConstant(100),
        topAnchor(box).constraintEqualTo(bottomAnchor(field), 10),
        leadingAnchor(box).constraintEqualTo(leadingAnchor(field)),
        topAnchor(transferTitle).constraintEqualTo(bottomAnchor(box), 30),
        leadingAnchor(transferTitle).constraintEqualTo(leadingAnchor(content), 20),
        topAnchor(uploadLabel).constraintEqualTo(bottomAnchor(transferTitle), 20),
        leadingAnchor(uploadLabel).constraintEqualTo(leadingAnchor(content), 20),
        widthAnchor(uploadLabel).constraintEqualToConstant(80),
        leadingAnchor(upload).constraintEqualTo(trailingAnchor(uploadLabel), 10),
        centerYAnchor(upload).constraintEqualTo(centerYAnchor(uploadLabel)),
        widthAnchor(upload).constraintEqualToConstant(80),
        topAnchor(downloadLabel).constraintEqualTo(bottomAnchor(uploadLabel), 15),
        leadingAnchor(downloadLabel).constraintEqualTo(leadingAnchor(content), 20),
        widthAnchor(downloadLabel).constraintEqualToConstant(80),
        leadingAnchor(download).constraintEqualTo(trailingAnchor(downloadLabel), 10),
        centerYAnchor(download).constraintEqualTo(centerYAnchor(downloadLabel)),
        widthAnchor(download).constraintEqualToConstant(80),
        topAnchor(infoLabel).constraintEqualTo(bottomAnchor(downloadLabel), 20),
        leadingAnchor(infoLabel).constraintEqualTo(leadingAnchor(content), 20),
    });
    // The hint keeps 20 points from the right edge at most: it is short enough to stay at its own width.
    infoLabel->setMaximumWidth(kContentSize.width() - 40);
    // Resolves the constraints now, after the hint's maximum width is set, so the widgets have
    // their frames before the settings are loaded into them.
    layoutSubtreeIfNeeded(content);
}

// Each entry carries its count as data, so entry "3" at index 2 is found by the tag 3. The default
// chosen here holds until loadSettings() applies the stored count.
void AFSettingsWindowController::setupTaskCountPopUpButton(QComboBox *popUp)
{
    popUp->clear();
    for (qint64 count = 1; count <= 5; ++count)
        popUp->addItem(QString::number(count), count);
    selectTag(popUp, AFTransferSettings::kDefaultTaskCount);
}

void AFSettingsWindowController::setLocationControlsEnabled(bool enabled)
{
    m_downloadLocationTextField->setEnabled(enabled);
    m_browseButton->setEnabled(enabled);
}

// Copies the stored values into both the members and the widgets without writing anything back.
// Running it again discards whatever the widgets showed before.
void AFSettingsWindowController::loadSettings()
{
    const AFTransferSettings stored = AFTransferSettings::load(platform::UserDefaults::standardUserDefaults());
    m_selectedDownloadPath = stored.downloadPath;
    m_downloadLocationTextField->setText(m_selectedDownloadPath);
    // setText() leaves the cursor at the end, which would scroll a long path; moving it to 0 shows
    // the beginning.
    m_downloadLocationTextField->setCursorPosition(0);
    m_useDefaultLocationCheckBox->setChecked(stored.useDefaultLocation);
    // The field and the button are usable just when the default location is off, the same rule
    // useDefaultLocationChanged() applies.
    setLocationControlsEnabled(!stored.useDefaultLocation);
    m_maxUploadTasks = stored.maxUploadTasks;
    selectTag(m_maxUploadTasksPopUpButton, m_maxUploadTasks);
    m_maxDownloadTasks = stored.maxDownloadTasks;
    selectTag(m_maxDownloadTasksPopUpButton, m_maxDownloadTasks);
}

void AFSettingsWindowController::showWindow(QObject *)
{
    // m_window is a QPointer and turns null if the window was destroyed elsewhere; in that case it
    // is rebuilt with all its widgets.
    if (!m_window)
        createWindow();
    // Picks up values that were written to the defaults since the window was last shown.
    loadSettings();
    platform::ui::centerWindow(m_window);
    platform::ui::makeKeyAndOrderFront(m_window);
}

void AFSettingsWindowController::browseButtonClicked(QObject *)
{
    // The callback may run after this controller is gone; the guarded pointer is then null and the
    // chosen path is dropped.
    QPointer<AFSettingsWindowController> weakSelf(this);
    AFDownloadFolderSheet::begin(m_window, m_selectedDownloadPath, [weakSelf](const QString &path) {
        if (!weakSelf)
            return;
        // Set before the notification is posted, since postSettingsDidChange() reads the path from
        // this member.
        weakSelf->m_selectedDownloadPath = path;
        weakSelf->m_downloadLocationTextField->setText(path);
        auto &defaults = platform::UserDefaults::standardUserDefaults();
        AFTransferSettings::storeDownloadPath(defaults, path);
        defaults.synchronize();
        weakSelf->postSettingsDidChange();
    });
}

void AFSettingsWindowController::useDefaultLocationChanged(QObject *)
{
    const bool on = m_useDefaultLocationCheckBox->isChecked();
    setLocationControlsEnabled(!on);
    // Turning the box on replaces the chosen folder with the default path. Turning it off does not
    // bring the earlier folder back: the default path stays until the user browses for another.
    if (on) {
        m_selectedDownloadPath = AFDataCenter::defaultDownloadPath();
        m_downloadLocationTextField->setText(m_selectedDownloadPath);
    }
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // Written in both directions, so the stored path matches the field whichever way the box was
    // switched.
    AFTransferSettings::storeDownloadPath(defaults, m_selectedDownloadPath);
    defaults.setBool(on, AFUseDefaultDownloadLocation);
    defaults.synchronize();
    postSettingsDidChange();
}

void AFSettingsWindowController::uploadTasksChanged(QObject *)
{
    storeTaskCount(m_maxUploadTasksPopUpButton, m_maxUploadTasks, AFMaxUploadTasks);
}

void AFSettingsWindowController::downloadTasksChanged(QObject *)
{
    storeTaskCount(m_maxDownloadTasksPopUpButton, m_maxDownloadTasks, AFMaxDownloadTasks);
}

// count refers to the member for the same popup, so one routine serves uploads and downloads. For
// example, picking "4" for uploads sets m_maxUploadTasks to 4 and writes 4 under AFMaxUploadTasks.
void AFSettingsWindowController::storeTaskCount(const QComboBox *popUp, qint64 &count, const QString &key)
{
    const qint64 chosen = selectedTag(popUp);
    // A rejected count leaves the member and the defaults as they were and posts nothing.
    if (!AFTransferSettings::isValidTaskCount(chosen))
        return;
    count = chosen;
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(chosen, key);
    defaults.synchronize();
    postSettingsDidChange();
}

// Stores the path, the box and both counts from the current state, with one synchronize and one
// notification, where the change handlers store just their own part.
void AFSettingsWindowController::saveSettings()
{
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    AFTransferSettings::storeDownloadPath(defaults, m_selectedDownloadPath);
    defaults.setBool(m_useDefaultLocationCheckBox->isChecked(), AFUseDefaultDownloadLocation);
    const qint64 upload = selectedTag(m_maxUploadTasksPopUpButton);
    // A count that fails the check is skipped on its own: the old value stays in the member and
    // the defaults, and the other settings are still saved.
    if (AFTransferSettings::isValidTaskCount(upload)) {
        defaults.setInteger(upload, AFMaxUploadTasks);
        m_maxUploadTasks = upload;
    }
    const qint64 download = selectedTag(m_maxDownloadTasksPopUpButton);
    if (AFTransferSettings::isValidTaskCount(download)) {
        defaults.setInteger(download, AFMaxDownloadTasks);
        m_maxDownloadTasks = download;
    }
    defaults.synchronize();
    postSettingsDidChange();
}

// Sends a full snapshot rather than the one changed value, so an observer gets all four settings
// whichever control was used. The path and counts come from the members and the flag from the
// check box, so callers update the members first.
void AFSettingsWindowController::postSettingsDidChange()
{
    AFTransferSettings current;
    current.downloadPath = m_selectedDownloadPath;
    current.useDefaultLocation = m_useDefaultLocationCheckBox->isChecked();
    current.maxUploadTasks = m_maxUploadTasks;
    current.maxDownloadTasks = m_maxDownloadTasks;
    platform::NotificationCenter::defaultCenter().post(AFSettingsDidChangeNotification, this, current.changeUserInfo());
}
