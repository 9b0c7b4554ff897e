// Cloud extraction's plain parts at scale: an archive listing of 10,000 entries read into
// AFExtractFileInfo records against QJsonDocument parsing the same bytes alone, and a submit body of
// 10,000 entries against platform::formEncode of the same pairs.
#include "offline/extract/AFCloudExtractRequests.h"
#include "platform/allocator.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Two pairs of benchmarks run on synthetic data built before their timed loops, so the building of
// the input is not measured. listingReply makes the bytes that both listing benchmarks read, which
// leaves the making of records as the main difference between them. entries makes the records that
// the submit benchmark turns into a body and that its counterpart flattens into key and value
// pairs before timing starts.
constexpr int kEntries = 10000;

QByteArray listingReply()
{
    QJsonArray list;
    // One entry in ten gets category 0, so 10,000 entries split into 1,000 of category 0 and 9,000
    // of category 1.
    for (int i = 0; i < kEntries; ++i)
        list.append(QJsonObject{{QStringLiteral("file_name"), QStringLiteral("照片 %1 & 备份.jpg").arg(i)},
                                {QStringLiteral("ico"), QStringLiteral("jpg")},
                                {QStringLiteral("size"), 1000 + i},
                                {QStringLiteral("file_category"), i % 10 == 0 ? 0 : 1}});
    const QJsonArray paths{QJsonObject{{QStringLiteral("file_name"), QStringLiteral("a.zip")}},
                           QJsonObject{{QStringLiteral("file_name"), QStringLiteral("docs")}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("paths"), paths}}}})
        .toJson(QJsonDocument::Compact);
}

QList<AFExtractFileInfoPtr> entries()
{
    QList<AFExtractFileInfoPtr> out;
    for (int i = 0; i < kEntries; ++i) {
        auto info = std::make_shared<AFExtractFileInfo>();
        // The spaces, ampersand and Chinese characters need escaping in a form body, so each name
        // gives the encoder real work.
        info->fileName = QStringLiteral("照片 %1 & 备份.jpg").arg(i);
        info->fileCategory = i % 10 == 0 ? 0 : 1;
        out << info;
    }
    return out;
}

void BM_ListingToRecords(benchmark::State &state)
{
    const QByteArray body = listingReply();
    // The reply's records are temporaries, so the time includes freeing them as well as making
    // them.
    for (auto _ : state)
        benchmark::DoNotOptimize(AFExtractReplies::readListing(body).entries.size());
}
BENCHMARK(BM_ListingToRecords)->Unit(benchmark::kMillisecond);

void BM_ListingJsonParseOnly(benchmark::State &state)
{
    const QByteArray body = listingReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body).isObject());
}
BENCHMARK(BM_ListingJsonParseOnly)->Unit(benchmark::kMillisecond);

void BM_SubmitBody(benchmark::State &state)
{
    const auto list = entries();
    // build starts from the records on each pass, so the work of turning them into a body is timed
    // in full, while BM_FormEncodeSamePairs has its pairs ready.
    for (auto _ : state)
        benchmark::DoNotOptimize(AFExtractSubmitBody::build(QStringLiteral("pc"), list, QStringLiteral("12"), QStringLiteral("/")).size());
}
BENCHMARK(BM_SubmitBody)->Unit(benchmark::kMillisecond);

void BM_FormEncodeSamePairs(benchmark::State &state)
{
    platform::QueryItems pairs{{QStringLiteral("pick_code"), QStringLiteral("pc")}};
    // The two kinds are numbered separately from 0: entry 0 becomes extract_dir[0], entries 1 to 9
    // become extract_file[0] to extract_file[8], entry 10 becomes extract_dir[1] and entry 11
    // extract_file[9].
    int files = 0, folders = 0;
    for (const auto &e : entries())
        pairs.append({e->fileCategory == 0 ? QStringLiteral("extract_dir[%1]").arg(folders++)
                                           : QStringLiteral("extract_file[%1]").arg(files++),
                      e->fileName});
    // With pick_code, these two bring the list to 10,003 pairs.
    pairs.append({QStringLiteral("to_pid"), QStringLiteral("12")});
    pairs.append({QStringLiteral("paths"), QStringLiteral("/")});
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::formEncode(pairs).size());
}
BENCHMARK(BM_FormEncodeSamePairs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    platform::keepStreamingBuffersInHeap(); // as the application does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
