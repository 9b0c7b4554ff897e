#pragma once

// The share links page's requests on the stand-in service (webapi), over the share store of
// endpoints_share.h:
//
//   GET  /share/slist     offset, limit, order ("create_time" | "update_time"), is_asc (0 | 1)
//                         → top-level list (the user's live links, sorted, one page) and count
//   POST /share/reshare   share_code, ignore_warn, renewal_skip_login (form)
//                         ignore_warn 0: state true for an expired link, a refusal otherwise;
//                         ignore_warn 1: the link runs 15 more days (under a new code when asked
//                         for: data.share_code), a refusal for a link that has not expired
//
// A link is expired once its expiry has passed (share_state 7); an offending link is listed with
// have_vio_file 1 and cannot be renewed. Scripted replies of these paths (RemoteTree::script) are
// answered first.

#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace standin {

class VexoService;

class ShareLinksStandin {
public:
    virtual ~ShareLinksStandin() = default;
    // Renewals hand the link a new code (the old one is cancelled).
    virtual void setRenewUnderNewCode(bool newCode) = 0;
    // The list answers every link at once, whatever `limit` asks.
    virtual void setIgnoreLimit(bool ignore) = 0;
    // The next request to `path` is carried out at once, its reply held back for `delay`.
    virtual void delayNextReply(const QString &path, std::chrono::milliseconds delay) = 0;
    // The sort of each list request, as applied: field and ascending.
    virtual QList<QPair<QString, bool>> appliedSorts() const = 0;
};

ShareLinksStandin &shareLinksStandin(VexoService &service);

} // namespace standin
