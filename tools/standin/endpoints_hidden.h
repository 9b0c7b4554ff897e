#pragma once

// Hidden mode on the stand-in service, per user of a live session:
//
//   GET  proapi    /os_mac/user/setting                             valid_type (1 with a security
//                                                                   key, else 0) and show
//   POST passport  /app/1.0/os_mac/21.6.0/user/security_key_check   passwd = MD5 of the user's key
//                                                                   → a fresh token
//   GET  proapi    /os_mac/ufile/hiddenswitch                       user_id (the session's own),
//                                                                   show; show=1 only with the
//                                                                   last token as safe_pwd
//   GET  my        /proapi/3.0/index.php?method=check_secret_token  token (the last form token),
//                  &token=..&client=ios&column=file_hidden          → en, need_passwd
//   POST proapi    /os_mac/ufile/hiddenfiles (form)                 user_id, fid (joined by ","),
//                                                                   hidden → the tree's hidden flags
// The setting also carries hide_flag ("1" while shown) and file_show_mode.
//
// and the secret space's JSON forms:
//
//   POST passport  .../user/security_key_check (JSON)  {security_key, device_id} → data.token, the
//                                                      user's secret token until the next check
//   GET  my        /proapi/3.0/index.php               method=check_secret_token, X-Secret-Token
//   POST proapi    /os_mac/ufile/hiddenswitch (JSON)   {hidden: 1|0} → hidden_mode of the setting
//   POST proapi    /os_mac/ufile/hiddenfiles           {file_ids, hidden} → the tree's hidden flags
//
// A request without a live session is refused with state false.

#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

class HiddenModeStandin {
public:
    virtual ~HiddenModeStandin() = default;
    // Gives a user a security key (empty: none).
    virtual void setSecurityKey(const QString &userID, const QString &key) = 0;
    // Whether the user has a security key, and whether `key` is it (compared as typed).
    virtual bool hasSecurityKey(const QString &userID) const = 0;
    virtual bool acceptsSecurityKey(const QString &userID, const QString &key) const = 0;
    virtual void setShown(const QString &userID, bool shown) = 0;
    virtual bool isShown(const QString &userID) const = 0;
    // Makes every switch request fail with this message until cleared (empty).
    virtual void refuseSwitches(const QString &message) = 0;
    // Whether `token` is the user's current secret token (of the last JSON key check).
    virtual bool acceptsSecretToken(const QString &userID, const QString &token) const = 0;
    virtual bool hiddenMode(const QString &userID) const = 0;
    // The device_id of every JSON key check, in order.
    virtual QStringList deviceIDs() const = 0;
};

HiddenModeStandin &hiddenModeStandin(VexoService &service);

} // namespace standin
