#pragma once

#include "offline/extract/AFExtractFileInfo.h"

#include <QList>
#include <QString>

// The service's extraction statuses ("unzip_status") and what the extraction flow does on each.
// 0 not extracted, 1 running, 2 failed, 4 extracted, 6 needs a password, 7 unsupported format.
namespace AFExtractStatusTables {

// The first status request of a start.
enum class StartAction { Push, Progress, FailedToast, Contents, Password, UnsupportedToast, UnknownToast };
StartAction actionForStart(int status, bool requestFailed);

// A push without a password.
enum class PushAction { Progress, Password, UnsupportedToast, FailedToast, Nothing };
PushAction actionForPush(int status, bool failed);

// A push with a password: the service's refusal asks again with "密码错误，请重新输入"; a failed
// request (no verdict on the password) asks again with "解压失败，请重试".
enum class PasswordAction { Progress, WrongPassword, RequestFailed };
PasswordAction actionForPasswordPush(int status, bool failed, bool refusedByService);

// One polling reply. A failed request is no verdict: it changes nothing. Only the manager's own
// timer ends an extraction as failed.
enum class PollAction { Keep, Move, Complete, Fail };
PollAction actionForPoll(int status, qint64 progress, bool requestFailed, bool fromManagerTimer);

// The folder the destination window starts in: the first part of the first entry's name when it
// holds a "/", else "文件".
QString currentPathForSelection(const QList<AFExtractFileInfoPtr> &entries);

} // namespace AFExtractStatusTables
