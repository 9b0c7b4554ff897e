/*
 * Turns a status reply into the next step of the extraction, with functions that keep no state.
 * Each kind of request has its own table, because one status can call for different steps: 6 asks
 * for a password after a start or a plain push, but counts as a wrong password after a push that
 * carried one. When a request failed, its status is not looked at.
 */
#include "offline/extract/AFExtractStatusTables.h"

#include <QStringList>

namespace AFExtractStatusTables {

StartAction actionForStart(int status, bool requestFailed)
{
    if (requestFailed)
        return StartAction::FailedToast;
    switch (status) {
    case 0: return StartAction::Push;
    case 1: return StartAction::Progress;
    case 2: return StartAction::FailedToast;
    case 4: return StartAction::Contents;
    case 6: return StartAction::Password;
    case 7: return StartAction::UnsupportedToast;
    default: return StartAction::UnknownToast;
    }
}

PushAction actionForPush(int status, bool failed)
{
    if (!failed) {
        switch (status) {
        case 1:
        case 4: return PushAction::Progress;
        case 6: return PushAction::Password;
        case 7: return PushAction::UnsupportedToast;
        default: return PushAction::Nothing;
        }
    }
    return PushAction::FailedToast;
}

PasswordAction actionForPasswordPush(int status, bool failed, bool refusedByService)
{
    if (failed)
        return refusedByService ? PasswordAction::WrongPassword : PasswordAction::RequestFailed;
    return status == 1 || status == 4 ? PasswordAction::Progress : PasswordAction::WrongPassword;
}

// Status 4 alone does not finish: with progress 60 it gives Move, with 100 Complete. Status 2
// gives Fail from the manager's timer and Move otherwise.
PollAction actionForPoll(int status, qint64 progress, bool requestFailed, bool fromManagerTimer)
{
    if (requestFailed)
        return PollAction::Keep;
    if (status == 4 && progress >= 100)
        return PollAction::Complete;
    if (status == 2 && fromManagerTimer)
        return PollAction::Fail;
    return PollAction::Move;
}

// Only the first entry counts: "docs/a.txt" gives "docs", while an empty list, a null first entry
// or a name without a slash gives the fallback.
QString currentPathForSelection(const QList<AFExtractFileInfoPtr> &entries)
{
    if (!entries.isEmpty() && entries.first() && entries.first()->fileName.contains(QLatin1Char('/'))) {
        const QStringList parts = entries.first()->fileName.split(QLatin1Char('/'));
        if (parts.size() >= 2)
            return parts.first();
    }
    return QStringLiteral("文件");
}

} // namespace AFExtractStatusTables
