// Line framing of the helper's link: how many lines per second the receiving side cuts and
// cleans, for short commands and for one multi-megabyte line arriving in socket-sized pieces, and
// how fast outgoing messages are framed.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "i1io_helper/LineBound.h"
#include "runtime/MessageLink.h"

namespace {

constexpr size_t kSocketChunk = 64 * 1024;  // what one receive takes from the operating system

// Takes every complete line out of the link as the helper's data handler does.
size_t TakeLines(rt::MessageLink& link) {
    size_t lines = 0;
    while (auto message = link.Next()) {
        benchmark::DoNotOptimize(link.Cleaned(message->text));
        ++lines;
    }
    return lines;
}

void ShortCommands(benchmark::State& state) {
    std::string packet;
    const std::vector<std::string> commands = {"Rows 5",      "Columns 12",         "PatchWidth 6.5",
                                               "GetPosition", "Position 110.2 120", "RequiresM0 True",
                                               "Ack"};
    const size_t count = 10000;
    for (size_t i = 0; i < count; ++i) packet += commands[i % commands.size()] + "\r\n";
    for (auto _ : state) {
        rt::MessageLink link(rt::Framing::Line, i1io::kMaxLineBytes);
        link.Receive(packet);
        benchmark::DoNotOptimize(TakeLines(link));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(ShortCommands);

void OneLongLineInPieces(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::string line = "ScanRZT " + std::string(size, 'Q') + "\n";
    for (auto _ : state) {
        rt::MessageLink link(rt::Framing::Line, i1io::kMaxLineBytes);
        size_t lines = 0;
        for (size_t at = 0; at < line.size(); at += kSocketChunk) {
            link.Receive(std::string_view(line).substr(at, kSocketChunk));
            lines += TakeLines(link);
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(OneLongLineInPieces)
    ->Arg(4 << 20)
    ->Arg(static_cast<int64_t>(i1io::kMaxLineBytes) - 16)
    ->Unit(benchmark::kMillisecond);

void OutgoingMessage(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string payload(size, 'j');
    const rt::MessageLink link(rt::Framing::Line, i1io::kMaxLineBytes);
    for (auto _ : state) benchmark::DoNotOptimize(link.Framed({"RowData", "3", payload}));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(OutgoingMessage)->Arg(16)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
