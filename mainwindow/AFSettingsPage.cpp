/*
 * Builds the settings widgets, writes the chosen download folder and task counts to the user
 * defaults, and tracks whether a newer version exists. A change made in the built widgets is
 * stored and synchronized first and announced through the notification center afterwards, so
 * listeners that read the defaults find the new values. The version status arrives from the cache
 * or from an asynchronous check, and both paths end in the same button refresh, which does nothing
 * while the views do not exist. Views are held through guarded pointers, since their lifetime is
 * not tied to the page object.
 */
#include "mainwindow/AFSettingsPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "model/AFConstants.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/image_object.h"
#include "platform/user_defaults.h"
#include "settings/AFTransferSettings.h"
#include "settings/AFUpgradeManager.h"
#include "settings/AFVersionInfo.h"
#include "settings/windows/AFUpgradeWindowController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {
// These values go into a dynamic "tag" property. They must stay distinct, because findTagged
// returns the first match and the upload tag also decides a pop-up's name and handler.
constexpr int kPathFieldTag = 1001;
constexpr int kUploadPopUpTag = 2001;
constexpr int kDownloadPopUpTag = 2002;
constexpr int kFolderButtonTag = 3001;

qint64 storedCount(const QString &key)
{
    return AFTransferSettings::storedTaskCount(platform::UserDefaults::standardUserDefaults(), key);
}

// A QLabel draws plain text in the palette's WindowText role, so the colour is set there and no
// style sheet is needed.
QLabel *makeLabel(QWidget *parent, const QString &text, qreal points, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The height is fixed and does not follow the content, so a row added to a card needs a larger
// height from the caller.
QWidget *makeCard(QWidget *parent, int height)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("settingsCard"));
    platform::ui::Layer::of(card)->setBackgroundColor(platform::ui::controlBackgroundColor());
    platform::ui::Layer::of(card)->setCornerRadius(8);
    card->setFixedHeight(height);
    return card;
}

// Searches the descendants at every depth, but not the root itself. A widget without the property
// reads as 0, so 0 cannot serve as a tag. A null root, as before the views are built, gives
// nullptr.
QWidget *findTagged(QWidget *root, int tag)
{
    if (!root)
        return nullptr;
    for (QWidget *child : root->findChildren<QWidget *>())
        if (child->property("tag").toInt() == tag)
            return child;
    return nullptr;
}

QComboBox *makeCountPopUp(QWidget *parent, int tag, qint64 stored)
{
    auto *popUp = new QComboBox(parent);
    popUp->setProperty("tag", tag);
    popUp->setObjectName(tag == kUploadPopUpTag ? QStringLiteral("uploadTasksPopUp") : QStringLiteral("downloadTasksPopUp"));
    popUp->setFont(platform::ui::systemFont(13));
    for (int i = 1; i <= 5; ++i)
        popUp->addItem(QString::number(i));
    // The stored count is normalized first because setCurrentText on a non-editable box selects an
    // existing entry or changes nothing. A value outside the list would leave the first entry,
    // "1", showing.
    popUp->setCurrentText(QString::number(AFTransferSettings::normalizedTaskCount(stored)));
    popUp->setFixedWidth(100);
    return popUp;
}
} // namespace

// Returns a parentless row that the caller must place. With an empty icon name, or one that yields
// no image, no icon label is added and the title starts at the left edge.
QWidget *AFSettingsPage::createSettingsGroupWithTitle(const QString &title, const QString &icon)
{
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("settingsGroup"));
    group->setMinimumHeight(30);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (!icon.isEmpty()) {
        const platform::ui::Image symbol = platform::ui::systemSymbolImage(icon);
        if (!symbol.isNull()) {
            auto *image = new QLabel(group);
            image->setObjectName(QStringLiteral("groupIcon"));
            image->setPixmap(symbol.pixmapTinted(platform::ui::systemBlueColor(), QSizeF(20, 20)));
            image->setFixedSize(20, 20);
            row->addWidget(image, 0, Qt::AlignTop);
        }
    }
    QLabel *label = makeLabel(group, title, 16, QFont::DemiBold, platform::ui::labelColor());
    label->setObjectName(QStringLiteral("groupTitle"));
    row->addWidget(label, 0, Qt::AlignTop);
    row->addStretch();
    return group;
}

AFSettingsPage::AFSettingsPage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("settingsPage"));
}

AFSettingsPage::~AFSettingsPage() = default;

void AFSettingsPage::createSettingsPage()
{
    // The guarded pointer becomes null when the root view is destroyed, so a later call builds the
    // views anew instead of returning early.
    if (m_container)
        return;
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("settingsPageContainer"));
    platform::ui::Layer::of(root)->setBackgroundColor(platform::ui::windowBackgroundColor());
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(root);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document follows the width of the viewport, which is why the horizontal scroll bar can
    // be off.
    scroll->setWidgetResizable(true);
    // Both the scroll area and the widgets inside it are made transparent so that the root's
    // background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    rootLayout->addWidget(scroll);
    auto *document = new QWidget;
    document->setObjectName(QStringLiteral("settingsDocument"));
    auto *column = new QVBoxLayout(document);
    column->setContentsMargins(60, 40, 60, 40);
    column->setSpacing(0);

    auto *header = new QWidget(document);
    header->setObjectName(QStringLiteral("settingsHeader"));
    header->setFixedHeight(80);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(makeLabel(header, QStringLiteral("设置"), 28, QFont::DemiBold, platform::ui::labelColor()));
    headerColumn->addWidget(makeLabel(header, QStringLiteral("管理您的应用偏好设置"), 13, QFont::Normal, platform::ui::secondaryLabelColor()));
    headerColumn->addStretch();
    column->addWidget(header);
    // A group header `gap` below the previous part, and its card 10 below it.
    auto section = [this, column, document](int gap, const QString &title, const QString &icon, int height) {
        // The spacing is added by hand because the column's own spacing is 0. The download section
        // thus starts 20 below the header and the later ones 30 below the previous card.
        column->addSpacing(gap);
        column->addWidget(createSettingsGroupWithTitle(title, icon));
        column->addSpacing(10);
        QWidget *card = makeCard(document, height);
        column->addWidget(card);
        return card;
    };

    // Download folder.
    QWidget *downloadCard = section(20, QStringLiteral("下载设置"), QStringLiteral("arrow.down.circle"), 80);
    auto *downloadColumn = new QVBoxLayout(downloadCard);
    downloadColumn->setContentsMargins(20, 12, 20, 12);
    downloadColumn->setSpacing(8);
    downloadColumn->addWidget(makeLabel(downloadCard, QStringLiteral("默认下载位置"), 14, QFont::Medium, platform::ui::labelColor()));
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(10);
    auto *pathField = new QLineEdit(downloadCard);
    pathField->setObjectName(QStringLiteral("downloadPathField"));
    pathField->setProperty("tag", kPathFieldTag);
    // Typing is blocked, so the path changes through the folder chooser, which also stores it.
    pathField->setReadOnly(true);
    pathField->setPlaceholderText(QStringLiteral("请选择下载路径"));
    pathField->setFont(platform::ui::systemFont(13));
    pathField->setFixedSize(400, 26);
    pathField->setText(AFTransferSettings::storedDownloadPath(defaults));
    // The end of a long path stays visible.
    pathField->setCursorPosition(pathField->text().size());
    auto *folderButton = new QPushButton(QStringLiteral("选择文件夹"), downloadCard);
    folderButton->setObjectName(QStringLiteral("selectFolderButton"));
    folderButton->setProperty("tag", kFolderButtonTag);
    folderButton->setFont(platform::ui::systemFont(13));
    folderButton->setFixedWidth(100);
    // The page is the connection's context object, so the connection ends with the page even if
    // the button outlives it.
    connect(folderButton, &QPushButton::clicked, this, [this, folderButton] { selectDownloadPath(folderButton); });
    pathRow->addWidget(pathField);
    pathRow->addWidget(folderButton);
    pathRow->addStretch();
    downloadColumn->addLayout(pathRow);

    // Task counts.
    QWidget *transferCard = section(30, QStringLiteral("传输设置"), QStringLiteral("arrow.up.arrow.down.circle"), 120);
    auto *transferColumn = new QVBoxLayout(transferCard);
    transferColumn->setContentsMargins(20, 20, 20, 20);
    transferColumn->setSpacing(20);
    // Drives one row per entry. The key selects the stored count to show, while the tag selects
    // the handler that later writes it.
    const struct {
        const char *title;
        int tag;
        const QString &key;
    } counts[] = {{"同时上传任务数", kUploadPopUpTag, AFMaxUploadTasks}, {"同时下载任务数", kDownloadPopUpTag, AFMaxDownloadTasks}};
    for (const auto &count : counts) {
        auto *row = new QHBoxLayout;
        QLabel *label = makeLabel(transferCard, QString::fromUtf8(count.title), 14, QFont::Normal, platform::ui::labelColor());
        label->setFixedWidth(150);
        QComboBox *popUp = makeCountPopUp(transferCard, count.tag, defaults.integerForKey(count.key));
        // The activated signal comes from a choice by the user, not from setCurrentText. It also
        // fires when the current entry is picked again, so the same count is then stored and
        // announced once more.
        if (count.tag == kUploadPopUpTag)
            connect(popUp, &QComboBox::activated, this, [this, popUp] { uploadTasksChanged(popUp); });
        else
            connect(popUp, &QComboBox::activated, this, [this, popUp] { downloadTasksChanged(popUp); });
        row->addWidget(label);
        row->addStretch();
        row->addWidget(popUp);
        transferColumn->addLayout(row);
    }

    // Version.
    QWidget *versionCard = section(30, QStringLiteral("关于"), QStringLiteral("info.circle"), 80);
    auto *versionRow = new QHBoxLayout(versionCard);
    versionRow->setContentsMargins(20, 0, 20, 0);
    versionRow->setSpacing(15);
    versionRow->addWidget(makeLabel(versionCard, QStringLiteral("应用版本"), 14, QFont::Medium, platform::ui::labelColor()));
    const platform::Bundle bundle = platform::Bundle::mainBundle();
    // The two-argument form fills both places in one pass, so a percent sign in the first value is
    // not taken for a placeholder. Version "1.2" with build "34" gives "v1.2 (34)".
    QLabel *versionText = makeLabel(versionCard, QStringLiteral("v%1 (%2)").arg(bundle.shortVersionString(), bundle.bundleVersion()),
                                    13, QFont::Normal, platform::ui::secondaryLabelColor());
    versionText->setObjectName(QStringLiteral("versionText"));
    versionText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(versionText);
    versionRow->addStretch();
    auto *checkButton = new QPushButton(QStringLiteral("检查更新"), versionCard);
    checkButton->setObjectName(QStringLiteral("checkUpdateButton"));
    checkButton->setFont(platform::ui::systemFont(13));
    checkButton->setFixedWidth(100);
    connect(checkButton, &QPushButton::clicked, this, [this, checkButton] { checkForUpdates(checkButton); });
    auto *dot = new QWidget(checkButton);
    dot->setObjectName(QStringLiteral("redDot"));
    platform::ui::Layer::of(dot)->setBackgroundColor(platform::ui::systemRedColor());
    platform::ui::Layer::of(dot)->setCornerRadius(4);
    // The x position is 100 - 2 - 8 = 90, so the dot spans 90 to 98 and keeps 2 from the right and
    // top edges. The 100 is the button's fixed width above and must change with it. The corner
    // radius of 4 is half the side, which makes a circle.
    dot->setGeometry(100 - 2 - 8, 2, 8, 8);
    // Stays hidden until updateCheckUpdateButton finds a newer version.
    dot->hide();
    versionRow->addWidget(checkButton);
    column->addStretch();

    // The scroll area takes ownership of the document, whose layout is already complete here.
    scroll->setWidget(document);
    root->hide();
    // The guarded pointer does not own the view. Whoever places the root gives it a parent and
    // with that an owner.
    m_container = root;
    // Until this is set updateCheckUpdateButton returns early, so a status found before the views
    // existed reaches the button at that method's next call.
    m_checkUpdateButton = checkButton;
}

// Opens the chooser at the folder now shown and leaves the rest to the callback. The callback
// holds guarded pointers because the page or its field may be gone when it runs.
void AFSettingsPage::selectDownloadPath(QObject *)
{
    auto *pathField = qobject_cast<QLineEdit *>(findTagged(m_container, kPathFieldTag));
    const QString start = pathField ? pathField->text() : QString();
    QPointer<AFSettingsPage> weakSelf(this);
    QPointer<QLineEdit> weakField(pathField);
    auto done = [weakSelf, weakField](const QString &chosen) {
        // An empty choice leaves the field and the stored path as they were and posts nothing.
        if (!weakSelf || chosen.isEmpty())
            return;
        // The field is optional here: if the views are gone but the page lives, the path is still
        // stored and announced.
        if (weakField)
            weakField->setText(chosen);
        auto &defaults = platform::UserDefaults::standardUserDefaults();
        AFTransferSettings::storeDownloadPath(defaults, chosen);
        defaults.synchronize();
        // The flag is given as false outright because a folder has just been chosen. The counts
        // are read back from the defaults, so listeners receive the full set of settings and not
        // just the changed one.
        weakSelf->postSettingsDidChange({{QStringLiteral("downloadPath"), chosen},
                                         {QStringLiteral("useDefaultLocation"), false},
                                         {QStringLiteral("maxUploadTasks"), storedCount(AFMaxUploadTasks)},
                                         {QStringLiteral("maxDownloadTasks"), storedCount(AFMaxDownloadTasks)}});
    };
    m_context.chooseFolder(start, done);
}

// Differs from selectDownloadPath in two ways: it posts no notification, and it stores nothing
// once the field is gone. The callback does not use the page, so it needs no guard for it.
void AFSettingsPage::browseDownloadLocation(QObject *)
{
    auto *pathField = qobject_cast<QLineEdit *>(findTagged(m_container, kPathFieldTag));
    const QString start = pathField ? pathField->text() : QString();
    QPointer<QLineEdit> weakField(pathField);
    auto done = [weakField](const QString &chosen) {
        if (chosen.isEmpty() || !weakField)
            return;
        weakField->setText(chosen);
        auto &defaults = platform::UserDefaults::standardUserDefaults();
        AFTransferSettings::storeDownloadPath(defaults, chosen);
        defaults.synchronize();
    };
    m_context.chooseFolder(start, done);
}

// The page passes itself as the sender, so an observer can tell its notifications from those of
// other objects.
void AFSettingsPage::postSettingsDidChange(const QVariantMap &userInfo)
{
    m_context.notificationCenter().post(AFSettingsDidChangeNotification, this, userInfo);
}

namespace {
// Stores the pop-up's count under `key`; the stored settings as a notification's user information.
std::optional<QVariantMap> storeCount(QObject *sender, const QString &key)
{
    // A sender that is null or not a combo box gives nullopt. Nothing is stored then, and the
    // callers post nothing.
    auto *popUp = qobject_cast<QComboBox *>(sender);
    if (!popUp)
        return std::nullopt;
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    // The entry's text is itself the number, so picking "3" stores 3. Entries that are not plain
    // numbers would be stored as 0.
    defaults.setInteger(popUp->currentText().toLongLong(), key);
    defaults.synchronize();
    // Read back from the defaults and not from the path field, so the map does not depend on what
    // is displayed. A null string, meaning no stored path, is sent as an empty one.
    const QString path = defaults.stringForKey(AFDefaultDownloadPath);
    return QVariantMap{{QStringLiteral("downloadPath"), path.isNull() ? QStringLiteral("") : path},
                       {QStringLiteral("useDefaultLocation"), defaults.boolForKey(AFUseDefaultDownloadLocation)},
                       {QStringLiteral("maxUploadTasks"), storedCount(AFMaxUploadTasks)},
                       {QStringLiteral("maxDownloadTasks"), storedCount(AFMaxDownloadTasks)}};
}
} // namespace

// Posts twice for one change: first the full settings, then a map holding the upload count alone.
// A listener must therefore accept a map without the other keys.
void AFSettingsPage::uploadTasksChanged(QObject *sender)
{
    const auto userInfo = storeCount(sender, AFMaxUploadTasks);
    if (!userInfo)
        return;
    postSettingsDidChange(*userInfo);
    // The upload engine hears of its own count once more on its own.
    postSettingsDidChange({{QStringLiteral("maxUploadTasks"), userInfo->value(QStringLiteral("maxUploadTasks"))}});
}

// Posts once, with the full settings; the download count has no second notification.
void AFSettingsPage::downloadTasksChanged(QObject *sender)
{
    if (const auto userInfo = storeCount(sender, AFMaxDownloadTasks))
        postSettingsDidChange(*userInfo);
}

// Leaves the page's own version status and the red dot untouched; those change through the cache
// and the background check.
void AFSettingsPage::checkForUpdates(QObject *)
{
    // Every click makes a new update window, which keeps itself alive while it is shown.
    auto *upgrade = new AFUpgradeWindowController(0);
    upgrade->showWindow();
}

// Sets the status from the cached record without starting a check. With no record the status is
// reset, so an earlier result does not linger.
void AFSettingsPage::loadVersionStatusFromCache()
{
    const auto manager = AFUpgradeManager::sharedManager();
    const QString appVersion = manager->currentAppVersion();
    if (const AFVersionInfoPtr info = manager->getCachedVersionInfo()) {
        m_latestVersion = info->versionCode;
        m_hasNewVersion = AFUpgradeManager::isNeedUpdateFromVersion(appVersion, info->versionCode);
    } else {
        m_hasNewVersion = false;
        m_latestVersion.clear();
    }
    updateCheckUpdateButton();
}

void AFSettingsPage::checkForLatestVersion()
{
    const auto manager = AFUpgradeManager::sharedManager();
    QPointer<AFSettingsPage> weakSelf(this);
    manager->checkForUpdateWithMethod(0, [weakSelf, manager](bool, const AFVersionInfoPtr &info,
                                                             const platform::OptionalError &error) {
        // The answer may come after the page is destroyed, so the guard must precede any use of
        // its members.
        if (!weakSelf)
            return;
        // On an error the cached record is used even if the answer carries one. Without an error
        // the answer's record wins, and the cache fills in when it has none. The boolean argument
        // is ignored.
        const AFVersionInfoPtr record = error ? manager->getCachedVersionInfo() : (info ? info : manager->getCachedVersionInfo());
        if (record) {
            weakSelf->m_latestVersion = record->versionCode;
            weakSelf->m_hasNewVersion =
                AFUpgradeManager::isNeedUpdateFromVersion(manager->currentAppVersion(), record->versionCode);
        } else if (error) {
            // A failed check with nothing cached says nothing about versions, so the previous
            // status and the button stay as they are.
            return;
        } else {
            // The check succeeded but no record exists, which counts as no newer version, unlike
            // the failure above.
            weakSelf->m_hasNewVersion = false;
            weakSelf->m_latestVersion.clear();
        }
        weakSelf->updateCheckUpdateButton();
    });
}

// The arguments are swapped on purpose: a is greater than b when an update from b to a is needed.
// For "1.2.0" and "1.1.9" the call asks about going from 1.1.9 to 1.2.0.
bool AFSettingsPage::isVersionGreaterThan(const QString &a, const QString &b)
{
    // The upgrade manager's dotted comparison; its trimming and its test for equal texts change no
    // answer of this one.
    return AFUpgradeManager::isNeedUpdateFromVersion(b, a);
}

// Brings the button's text and its dot in line with m_hasNewVersion. It can be called at any time,
// since a button not yet built or already destroyed ends it early.
void AFSettingsPage::updateCheckUpdateButton()
{
    QPushButton *button = m_checkUpdateButton;
    if (!button)
        return;
    button->setText(m_hasNewVersion ? QStringLiteral("有新版本") : QStringLiteral("检测升级"));
    // The dot has no member of its own and is found by its object name among the button's direct
    // children. Renaming it in createSettingsPage would leave it hidden for good.
    for (QWidget *child : button->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QLatin1String("redDot")) {
            child->setVisible(m_hasNewVersion);
            break;
        }
    }
}
