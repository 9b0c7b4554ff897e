#pragma once

#include "share/windows/AFShareConfirmDialog.h"
#include "share/windows/AFShareDetailWindow.h"

#include <QPointer>
#include <QVariantMap>

// The agreement dialog and the settings window hold their delegate weakly: an owner keeps one of
// these beside them, and it passes their events on to the owner while the owner exists. An owner
// without a shareDetailWindow(window, info) method does not hear of updates.
template <class Owner>
class AFShareDialogForwarder : public AFShareConfirmDialogDelegate, public AFShareDetailWindowDelegate {
public:
    explicit AFShareDialogForwarder(Owner *owner) : m_owner(owner) {}
    void shareConfirmDialogDidConfirm(AFShareConfirmDialog &dialog) override
    {
        if (m_owner)
            m_owner->shareConfirmDialogDidConfirm(dialog);
    }
    void shareConfirmDialogDidCancel(AFShareConfirmDialog &dialog) override
    {
        if (m_owner)
            m_owner->shareConfirmDialogDidCancel(dialog);
    }
    void shareDetailWindowDidClose(AFShareDetailWindow &window) override
    {
        if (m_owner)
            m_owner->shareDetailWindowDidClose(window);
    }
    void shareDetailWindow(AFShareDetailWindow &window, const QVariantMap &shareInfo) override
    {
        if constexpr (requires(Owner &o) { o.shareDetailWindow(window, shareInfo); }) {
            if (m_owner)
                m_owner->shareDetailWindow(window, shareInfo);
        }
    }

private:
    QPointer<Owner> m_owner;
};
