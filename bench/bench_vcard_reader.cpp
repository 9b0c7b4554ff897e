// The vCard reader over one address book of 2,000 cards (3.0, folded lines, two numbers and an
// address each): the time to read it whole, which a contacts backup spends before its first
// request. The aim is well under 100 ms.
#include "platform/vcard_reader.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray addressBook(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%1;Given%1;;;\r\nFN:Given%1 Family%1\r\n"
                              "TEL;TYPE=CELL,VOICE:+86 138 %2\r\nTEL;TYPE=WORK:010-%2\r\n"
                              "EMAIL;TYPE=INTERNET,HOME:given%1.family%1@exa\r\n mple.com\r\nNOTE:Met at the 2025 conference\\, hall B\r\n"
                              "END:VCARD\r\n")
                   .arg(i)
                   .arg(i, 8, 10, QLatin1Char('0'))
                   .toUtf8();
    return out;
}

void BM_ReadVCards(benchmark::State &state)
{
    const QByteArray book = addressBook(int(state.range(0)));
    for (auto _ : state) {
        const QList<platform::VCardContact> contacts = platform::readVCards(book);
        if (contacts.size() != state.range(0))
            state.SkipWithError("wrong number of contacts");
        benchmark::DoNotOptimize(contacts);
    }
    state.SetBytesProcessed(state.iterations() * book.size());
    state.counters["cards"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_ReadVCards)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
