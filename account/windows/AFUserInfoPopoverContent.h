#pragma once

#include <QString>

class AFUserInfo;

// What the user popover shows for a user record (nullptr: nobody signed in), decided without
// any widget so that the rules can be checked on their own.
struct AFUserInfoPopoverContent {
    QString nickname;
    QString userIDText;
    QString levelText;
    QString avatarURL; // empty: keep the placeholder, read nothing

    // The texts the popover starts with, before (or without) a user.
    static AFUserInfoPopoverContent placeholder();
    static AFUserInfoPopoverContent forUser(const AFUserInfo *user);

    bool operator==(const AFUserInfoPopoverContent &) const = default;
};
