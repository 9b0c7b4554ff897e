/*
 * Turns a user record, or its absence, into the strings the popover displays, with a fallback text
 * for an empty name or a missing ID.
 */
#include "account/windows/AFUserInfoPopoverContent.h"

#include "model/AFUserInfo.h"

AFUserInfoPopoverContent AFUserInfoPopoverContent::placeholder()
{
    return {QStringLiteral("加载中..."), QStringLiteral("ID: -"), QStringLiteral("等级: -"), QString()};
}

AFUserInfoPopoverContent AFUserInfoPopoverContent::forUser(const AFUserInfo *user)
{
    if (!user)
        return placeholder();
    AFUserInfoPopoverContent content;
    const QString name = user->userName();
    content.nickname = name.isEmpty() ? QStringLiteral("未知用户") : name;
    // A record without an ID reads "ID: -", the same as the placeholder.
    content.userIDText = QStringLiteral("ID: %1").arg(user->hasUserID() ? user->userIDString() : QStringLiteral("-"));
    content.levelText = QStringLiteral("等级: %1").arg(user->memberLevelDescription());
    content.avatarURL = user->avatarURL();
    return content;
}
