#pragma once

// The social page's tabs against the stand-in service on 127.0.0.1: a signed-in user, the
// requests the service received by path, the toasts and labels a view shows.
#include "net/AFNetworkManager.h"
#include "tests/support/main_loop.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_socialpage.h"
#include "ui/AFToastView.h"

#include <QJsonArray>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace socialtest {

using namespace std::chrono_literals;

class SocialListsTest : public ::testing::Test, protected tests::SignedInService {
protected:
    void SetUp() override
    {
        // The rows' artwork ("default_avatar", the games' image) from the source tree.
        qputenv("HALVERN_BUNDLE_DIR", QByteArray(HALVERN_SOURCE_DIR));
        ASSERT_TRUE(start(QStringLiteral("1001")));
        social = &standin::socialPageStandin(service);
    }

    void TearDown() override { qunsetenv("HALVERN_BUNDLE_DIR"); }

    // Requests to `path` on `role` (the topics' "/mapp/" only with m=get_topics).
    int requestCount(const QString &role, const QString &path) const
    {
        int count = 0;
        for (const standin::RecordedRequest &r : service.requests())
            if (r.role == role && r.path == path)
                ++count;
        return count;
    }
    int topicRequests() const
    {
        return requestCount(QStringLiteral("feedback"), standin::SocialPageStandin::kTopicsPath);
    }
    int contactRequests() const
    {
        return requestCount(QStringLiteral("privatemsg"), standin::SocialPageStandin::kContactsPath);
    }

    // Waits until every request the client sent has been answered and its completion has run.
    static bool allAnswered()
    {
        const bool answered
            = tests::spinUntil([] { return AFNetworkManager::sharedManager()->activeRequestCount() == 0; });
        tests::spinFor(50ms);
        return answered;
    }

    // A scripted reply for the next request to `path`.
    void script(const QString &path, int status, const QByteArray &body)
    {
        standin::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        tree->script(path, reply);
    }

    static QStringList toastMessages(QWidget *view)
    {
        QStringList messages;
        for (AFToastView *toast : view->findChildren<AFToastView *>())
            messages << toast->message();
        return messages;
    }

    static QString labelText(QWidget *parent, const QString &name)
    {
        QLabel *label = parent->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<no %1>").arg(name);
    }

    standin::SocialPageStandin *social = nullptr;
};

} // namespace socialtest
