#pragma once

// The recent-operations page in a window of its own, against the stand-in service's history.
#include "viewers/AFRecentOperationCells_p.h"
#include "viewers/AFRecentOperationViewController.h"

#include "platform/test_seams.h"
#include "platform/ui/progress_indicator.h"
#include "tests/support/alert_answerer.h"
#include "tests/support/main_loop.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/signed_in_service.h"
#include "tools/standin/endpoints_recent.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace recenttest {

using namespace std::chrono_literals;

inline const QString kPath = QStringLiteral("/api/1.0/web/1.0/life/life_list");

class RecentOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_signedIn.start());
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        m_folder = tree().addFolder(QStringLiteral("0"), QStringLiteral("旅行"));
    }

    void TearDown() override
    {
        m_controller.reset();
        m_window.reset();
        tests::spinFor(1ms);
    }

    standin::RemoteTree &tree() { return *m_signedIn.tree; }
    standin::RecentHistoryStandin &history() { return standin::recentHistoryStandin(m_signedIn.service); }
    QList<standin::RecordedRequest> requests() const { return m_signedIn.requests(kPath); }

    // `count` entries, one file each in the folder "旅行", a minute apart from now backwards;
    // the extensions cycle through `extensions`; the first `bare` entries hold no items.
    QStringList seed(int count, const QStringList &extensions = {QStringLiteral("jpg")}, int bare = 0)
    {
        QStringList fileIDs;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < count; ++i) {
            if (i < bare) {
                history().addRawEntry(QStringLiteral("1001"), QJsonObject{{QStringLiteral("date"), i}});
                continue;
            }
            const int n = m_seeded++;
            const QString name = QStringLiteral("file-%1.%2")
                                     .arg(n, 3, 10, QLatin1Char('0'))
                                     .arg(extensions.at(i % extensions.size()));
            const QString id = tree().addFile(m_folder, name, 1000 + i);
            history().addEntry(QStringLiteral("1001"), tree(), {{id, double(now - 60 * (n + 1)), 0}});
            fileIDs << id;
        }
        return fileIDs;
    }

    // The page in a shown 800 × 600 window; its first request is out.
    AFRecentOperationViewController *open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("testWindow"));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_controller = std::make_unique<AFRecentOperationViewController>();
        layout->addWidget(m_controller->view());
        m_window->resize(800, 600);
        m_window->show();
        return m_controller.get();
    }

    bool settled()
    {
        return tests::spinUntil([&] { return !m_controller->history().isLoading(); });
    }

    AFRecentOperationTable *table() const
    {
        return m_window->findChild<AFRecentOperationTable *>(QStringLiteral("recentOperationTable"));
    }
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromUtf8(name));
    }

    // The segment's click, as the user makes it.
    void clickSegment(int segment)
    {
        auto *button = child<QWidget>(QStringLiteral("filterSegment%1").arg(segment).toUtf8().constData());
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Scrolls the list to its end (or sends a wheel turn over a list too short to scroll).
    void scrollToEnd()
    {
        QScrollBar *bar = table()->verticalScrollBar();
        if (bar->maximum() > 0 && bar->value() != bar->maximum()) {
            bar->setValue(bar->maximum());
            return;
        }
        QWheelEvent wheel(QPointF(50, 50), table()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(table()->viewport(), &wheel);
    }

    // The start of each history request, in order.
    QStringList starts() const
    {
        QStringList out;
        for (const auto &r : requests())
            out << r.queryValue(QStringLiteral("start"));
        return out;
    }

    // The file names shown on operation rows, top to bottom.
    QStringList shownFileNames()
    {
        QStringList names;
        for (qint64 row = 0; row < table()->numberOfRows(); ++row) {
            if (const auto *record = m_controller->history().recordAtRow(row))
                names << record->fileName;
        }
        return names;
    }

    tests::SignedInService m_signedIn;
    QString m_folder;
    int m_seeded = 0;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<AFRecentOperationViewController> m_controller;
};

} // namespace recenttest
