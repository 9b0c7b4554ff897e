/*
 * Translates a tracking area's user information into an ordered list of keys, and a key into the
 * colours and timing of its hover change. keysFor reads the map for one entry or exit, and lookFor
 * answers for one key at a time. Widgets are only looked at for their class and object name, and
 * no state is kept between calls.
 */
#include "browser/AFHoverLooks.h"

#include "platform/ui/colors.h"

#include <QAbstractButton>
#include <QWidget>

namespace AFHoverLooks {

namespace {

template <typename T>
T *objectIn(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    // An absent key, a value that holds no object and an object of another class all come out as
    // null, so the tests below treat them alike.
    return qobject_cast<T *>(value.value<QObject *>());
}

} // namespace

QList<Key> keysFor(const QVariantMap &userInfo, bool entering)
{
    QList<Key> keys;
    if (objectIn<QAbstractButton>(userInfo, QStringLiteral("iconButton")))
        return {Key::IconButton};
    if (objectIn<QWidget>(userInfo, QStringLiteral("linkTaskCell")))
        return {Key::LinkTaskCell};
    if (QWidget *cell = objectIn<QWidget>(userInfo, QStringLiteral("cellView"));
        cell && cell->objectName().startsWith(QStringLiteral("LinkTaskActions_")))
        return {Key::CellView};
    if (entering) {
        if (userInfo.contains(QStringLiteral("hideFloatingMenu")))
            keys << Key::HideFloatingMenu;
    } else {
        if (userInfo.contains(QStringLiteral("detailPanel")))
            keys << Key::DetailPanel;
        const QString view = userInfo.value(QStringLiteral("view")).toString();
        if (view == QStringLiteral("table") || view == QStringLiteral("collection")) {
            keys << Key::View;
            // Leaving with "detailPanel", "view" = "table" and "tagButton" gives DetailPanel and
            // View and stops here; entering with the same map ignores the first two and gives
            // TagButton.
            return keys;
        }
    }
    if (objectIn<QWidget>(userInfo, QStringLiteral("tagButton")))
        keys << Key::TagButton;
    else if (objectIn<QWidget>(userInfo, QStringLiteral("toolbarTagButton")))
        keys << Key::ToolbarTagButton;
    else if (objectIn<QAbstractButton>(userInfo, QStringLiteral("button")))
        keys << Key::Button;
    return keys;
}

Look lookFor(Key key, bool entering)
{
    using namespace platform::ui;
    const QColor blue = QColor::fromRgbF(0, 0.5f, 1);
    switch (key) {
    case Key::IconButton:
        return {0, entering ? QColor::fromRgbF(0, 0, 0, 0.1f) : QColor(0, 0, 0, 0), {}, false};
    case Key::LinkTaskCell:
    case Key::CellView:
        return {200, {}, {}, true};
    case Key::TagButton:
        return {200, entering ? colorWithAlpha(blue, 0.1) : QColor(0, 0, 0, 0), {}, false};
    case Key::ToolbarTagButton:
        return {150, entering ? colorWithAlpha(blue, 0.15) : controlBackgroundColor(), {}, false};
    case Key::Button:
        return {150, entering ? blue : colorWithWhite(0.95), entering ? QColor(Qt::white) : colorWithWhite(0.3), false};
    // These keys are listed instead of using a default, so a compiler can warn when a new Key has
    // no case.
    case Key::HideFloatingMenu:
    case Key::DetailPanel:
    case Key::View:
        break;
    }
    return {};
}

} // namespace AFHoverLooks
