/*
 * Holds the widget-free decisions behind the share table: its column list, the icon of a name cell
 * and the colour of a cell's text. The page builds its header from the list and then, for each
 * cell, passes the record or the text in here and turns the answer into widgets. A column's
 * identifier doubles as the key of its value in the share record, so renaming one means renaming
 * the other. No state is kept apart from the constant list.
 */
#include "mainwindow/AFSharedFilesCells.h"

#include "model/AFReplyValue.h"
#include "platform/ui/colors.h"

namespace AFSharedFilesCells {

const QList<Column> &shareColumns()
{
    // Built on the first call and shared by reference afterwards. The page stretches index 0 and
    // fixes the rest, so `fileName` has to stay first.
    static const QList<Column> columns = {
        {QStringLiteral("fileName"), QStringLiteral("文件名"), 300, 250, 0},
        {QStringLiteral("shareStatus"), QStringLiteral("分享状态"), 80, 80, 80},
        {QStringLiteral("downloadStatus"), QStringLiteral("免登录下载状态"), 120, 120, 120},
        {QStringLiteral("receiveCount"), QStringLiteral("接收次数"), 80, 80, 80},
        {QStringLiteral("downloadTraffic"), QStringLiteral("免登录下载流量统计"), 110, 110, 110},
        {QStringLiteral("accessAccount"), QStringLiteral("访问账号"), 100, 100, 100},
        {QStringLiteral("expireTime"), QStringLiteral("分享到期时间"), 120, 120, 120},
        {QStringLiteral("shareTime"), QStringLiteral("分享时间"), 100, 100, 100},
        {QStringLiteral("size"), QStringLiteral("大小"), 80, 80, 80},
        {QStringLiteral("receivedCount"), QStringLiteral("已接收次数"), 100, 100, 100},
    };
    return columns;
}

IconChoice iconChoice(const QVariantMap &share, bool multipleFilesIconExists)
{
    const auto category = share.constFind(QStringLiteral("file_category"));
    const bool hasCategory = category != share.constEnd();
    // Tested before the folder rule, so a record with category 2 and `isDirectory` set shows the
    // several-files icon. When that icon is missing, the same record falls through to Folder.
    if (hasCategory && AFReplyValue::integerValue(*category) == 2 && multipleFilesIconExists)
        return IconChoice::MultipleFiles;
    // A missing category must not count as 0, or each record without one would become a folder;
    // `hasCategory` also keeps the end iterator from being dereferenced.
    if (AFReplyValue::boolValue(share.value(QStringLiteral("isDirectory")), AFReplyValue::BoolRule::AfterSignAndZeros)
        || (hasCategory && AFReplyValue::integerValue(*category) == 0))
        return IconChoice::Folder;
    if (!share.value(QStringLiteral("fileExtension")).toString().isEmpty())
        return IconChoice::Extension;
    return IconChoice::Generic;
}

QColor textColor(const QString &columnIdentifier, const QString &text)
{
    // The status is matched by its exact displayed text, so a changed wording falls back to the
    // label colour.
    if (columnIdentifier == QLatin1String("shareStatus")) {
        if (text == QStringLiteral("已过期"))
            return platform::ui::systemRedColor();
        if (text == QStringLiteral("正常"))
            return platform::ui::systemGreenColor();
    }
    return platform::ui::labelColor();
}

} // namespace AFSharedFilesCells
