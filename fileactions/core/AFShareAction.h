#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The share action's decisions, without any window: which identifiers a selection shares, what a
// reply of "/share/send" means for the next step, and how the two detail replies of a new link
// join into the settings window's dictionary or an error text. The drive's file actions send the
// requests and show the results (fileactions/AFDriveFileActions_share.cpp).
//
//   rows → identifiers ─ send (ignore_warn 0) ─ share_code ──────────────────────→ details
//                                             └ data without code → agreement ─ confirm → send
//                                                                   (ignore_warn 1) ─ share_code → details
//   details: access users ┐
//            share info   ┴ both replied → window dictionary | "获取分享信息失败[：…]"
namespace AFShareAction {

// One identifier per row, in row order: the `fileNode`'s fileID when the row has a node (a node
// without one adds nothing), else the row's "fid" when it is not empty.
QStringList fileIDsOfRows(const QVariantList &rows);

// A short description of the first row for the log: "name", "fileID" and "count" (the row count).
QVariantMap firstItemSummary(const QVariantList &rows);

// ---- "/share/send" replies ---------------------------------------------------------------------

enum class ShareRequest {
    First,     // ignore_warn 0: a reply without code asks for the user's agreement
    Confirmed, // ignore_warn 1: a reply without code is a failure
};

struct ShareOutcome {
    enum class Next { ShowDetails, AskAgreement, Nothing, ShowError };
    Next next = Next::Nothing;
    QString shareCode; // with ShowDetails
    QVariantMap data;  // with AskAgreement: the reply's data
    QString message;   // with ShowError
};

// `reply` is the parsed JSON value (null with an error).
ShareOutcome shareReply(ShareRequest request, const QVariant &reply, const platform::OptionalError &error);

// ---- the two detail replies --------------------------------------------------------------------

// Joins the access-user reply and the share-information reply of one share code, which arrive in
// either order. An error becomes the pending error; a reply with state true keeps its data; a
// reply with state false keeps nothing and clears the pending error.
class ShareDetails {
public:
    enum class Reply { AccessUsers, ShareInfo };

    // Records a reply (a second reply of the same kind is ignored); true when this was the last
    // one outstanding.
    bool record(Reply which, const QVariant &reply, const platform::OptionalError &error);
    bool isComplete() const { return m_outstanding == 0; }

    struct Outcome {
        bool showWindow = false;
        QVariantMap shareInfo; // with showWindow: the information, plus "access_users" when received
        QString message;       // otherwise the error text
    };
    // Once complete: what the user is shown.
    Outcome outcome() const;

private:
    int m_outstanding = 2;
    bool m_replied[2] = {false, false};
    QVariant m_accessUsers;
    std::optional<QVariantMap> m_shareInfo;
    platform::OptionalError m_pendingError;
};

} // namespace AFShareAction
