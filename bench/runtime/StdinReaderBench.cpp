// Throughput of the standard-input reader: bytes through a pipe until every line has been handed
// over (or dropped). A long line without a line end must cost what its bytes cost, not more.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "i1io_helper/LineBound.h"
#include "runtime/StdIO.h"
#include "runtime/SystemLog.h"

namespace {

// Sends `lines` lines of `length` bytes each, in writes as large as the pipe takes, and waits for
// the reader to reach the end of input. Real time counts: the work is on the reader's thread.
void ReadThroughPipe(benchmark::State& state, size_t length, size_t lines) {
    std::string input;
    input.reserve((length + 1) * lines);
    for (size_t i = 0; i < lines; ++i) input.append(length, 'x').push_back('\n');
    // A dropped line's entry would go to the real system log.
    rt::SetSystemLogSink([](rt::LogLevel, std::string_view) {});
    int64_t handed = 0;
    for (auto _ : state) {
        int ends[2];
        if (::pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        rt::StdinReader reader(
            i1io::kMaxLineBytes, nullptr, [&](std::string) { ++handed; },
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                ended.notify_one();
            },
            ends[0]);
        reader.Start();
        std::thread writer([&] {
            for (size_t sent = 0; sent < input.size();) {
                const ssize_t n = ::write(ends[1], input.data() + sent, input.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(ends[1]);
        });
        writer.join();
        {
            std::unique_lock<std::mutex> lock(mutex);
            ended.wait(lock, [&] { return done; });
        }
        reader.Stop();
        ::close(ends[0]);
    }
    rt::SetSystemLogSink({});
    benchmark::DoNotOptimize(handed);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

// Many short lines: the cost per line.
void BM_ShortLines(benchmark::State& state) { ReadThroughPipe(state, 64, 100000); }
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of the given MiB: up to the bound (the i1iO helper's) it is handed over, beyond it
// dropped as it arrives.
void BM_LongLine(benchmark::State& state) {
    ReadThroughPipe(state, static_cast<size_t>(state.range(0)) << 20, 1);
}
BENCHMARK(BM_LongLine)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
