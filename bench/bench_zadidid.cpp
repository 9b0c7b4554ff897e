// The community feed's reply parsing and the composer's counter.
//  - A post-list reply of 20 and of 1,000 posts turned into records, against the bare JSON parse of
//    the same bytes (the floor: every record starts from a parsed object). The records' heap
//    growth per record is printed once per size.
//  - One keystroke in the composer holding 500 UTF-16 units: the edit, the counter text, its
//    colour and the button state (offscreen).
// Log lines are switched off: what is measured is the parse, not the log sink.
#include "social/AFZadididPublishView.h"
#include "social/core/AFZadididAPI.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

QByteArray listReply(int posts)
{
    QJsonArray list;
    for (int i = 0; i < posts; ++i) {
        QJsonArray elements{QJsonObject{{"type", 0}, {"data", QStringLiteral("^B@江湖客^C今天去爬山了 #户外# 第 %1 条，风景很好。").arg(i)}},
                            QJsonObject{{"type", 1}, {"data", QStringLiteral("https://img.example/p/%1.jpg").arg(i)}}};
        if (i % 4 == 0)
            elements.append(QJsonObject{{"type", 6}, {"data", QJsonObject{{"location", "杭州"}, {"address", "西湖"}}}});
        list.append(QJsonObject{{"tid", 880000 + i},
                                {"elements", elements},
                                {"list_content", "今天去爬山了"},
                                {"user", QJsonObject{{"uid", 1000 + i % 50}, {"uname", QStringLiteral("用户%1").arg(i % 50)},
                                                     {"face", QStringLiteral("https://img.example/a/%1.png").arg(i % 50)},
                                                     {"is_vip", i % 3 == 0 ? 1 : 0}}},
                                {"create_time", 1700000000 + i},
                                {"time", "3小时前"},
                                {"like_count", QString::number(i * 7)},
                                {"reply_count", i % 13},
                                {"is_like", i % 2},
                                {"pic", QJsonArray{QJsonObject{{"url", QStringLiteral("https://img.example/p/%1.jpg").arg(i)}}}},
                                {"mark3", i % 5},
                                {"gender", "1"}});
    }
    return QJsonDocument(QJsonObject{{"state", true}, {"data", QJsonObject{{"list", list}}}}).toJson(QJsonDocument::Compact);
}

void BM_BareJSONParse(benchmark::State &state)
{
    const QByteArray bytes = listReply(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_RecordsFromReply(benchmark::State &state)
{
    const QByteArray bytes = listReply(int(state.range(0)));
    {
        const size_t before = mallinfo2().uordblks;
        const auto held = QJsonDocument::fromJson(bytes);
        const size_t parsed = mallinfo2().uordblks;
        const AFZadididAPI::LegendListReply reply = AFZadididAPI::legendsFromReply(bytes);
        const size_t after = mallinfo2().uordblks;
        state.counters["json_bytes_per_post"] = double(parsed - before) / double(state.range(0));
        state.counters["reply_bytes_per_record"] = double(after - parsed) / double(state.range(0));
        if (!reply.legends || reply.legends->size() != state.range(0))
            state.SkipWithError("the reply did not give every record");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AFZadididAPI::legendsFromReply(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_ComposerKeystrokeAt500(benchmark::State &state)
{
    AFZadididPublishView view;
    view.resize(600, 120);
    view.show();
    auto *text = view.findChild<QPlainTextEdit *>(QStringLiteral("textView"));
    text->setFocus();
    QTest::keyClicks(text, QString(499, QLatin1Char('x')));
    for (auto _ : state) {
        QTest::keyClick(text, Qt::Key_A);         // 500 units
        QTest::keyClick(text, Qt::Key_Backspace); // back to 499
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel("two keystrokes per iteration");
}

BENCHMARK(BM_BareJSONParse)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordsFromReply)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerKeystrokeAt500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("halvern.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
