#pragma once

// What the share window tests share: the stand-in service with a signed-in user and one share
// link, the settings window opened on it, and helpers for modal windows and logs.
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"

#include "share/windows/AFShareDetailWindow.h"
#include "tools/standin/endpoints_share.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace sharetest {

// Points the main bundle at the source tree, whose Resources hold the symbol drawings.
void useSourceBundle();

// Runs `step` with the innermost modal window once one named `objectName` shows (polled from the
// event loop, so it runs inside the modal session).
void whenModal(const QString &objectName, std::function<void(QWidget *window)> step);

// Collects the Qt log lines of categories starting with `prefix` while it lives.
class LogCapture {
public:
    explicit LogCapture(const QString &prefix = QStringLiteral("halvern"));
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &fragment) const;
};

class ShareWindowTest : public testing::Test {
public: // cases' tables reach the fixture through a reference
    static constexpr const char *kShareCode = "swlink01";
    static constexpr const char *kSysCode = "ab12";

    void SetUp() override;
    void TearDown() override;

    // Seeds the link (the folder "项目资料" of 2 KiB; system code "ab12"), changed by `edit`.
    void seedLink(const std::function<void(standin::ShareLink &)> &edit = {});
    // The link's settings as the service gives them (the data of /share/shareinfo).
    QVariantMap fetchShareInfo();
    std::shared_ptr<AFShareDetailWindow> open(const QVariantMap &shareInfo, bool readOnly = false);
    std::optional<standin::ShareLink> link();
    qsizetype requestCount(const QString &path) const { return signedIn.requests(path).size(); }
    // The form of the last request to `path`, decoded.
    QMap<QString, QString> lastForm(const QString &path) const;
    // Waits until no request is under way and the replies have been handled.
    void settle();
    void refuseNext(const QString &path, const QByteArray &body = R"({"state":false,"error":"操作失败"})");

    template <typename T>
    T *child(const QString &name) const
    {
        T *found = window ? window->window()->findChild<T *>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    tests::SignedInService signedIn;
    std::shared_ptr<AFShareDetailWindow> window;
};

} // namespace sharetest
