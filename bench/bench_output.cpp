// SPDX-License-Identifier: MIT
// Figure 1: the tool's output from bytes to drained "log" / "progress" messages, as _run_esptool
// does it in the write phase, on real esptool 5 output and on a flood without line ends.
#include "bench/bench_files.h"
#include "core/flash_job.h"
#include "core/output_chunker.h"
#include "core/ui_message.h"
#include "core/utf8_stream.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace halvorn::bench {
namespace {

constexpr qsizetype STREAM_SIZE = 4 * 1024 * 1024;
// What one read of the pipe typically returns: one page.
constexpr qsizetype READ_SIZE = 4096;

// Appends whole copies of `piece` until `size` is reached, so the result can exceed `size` by up
// to piece.size() - 1 bytes; the reserve covers that overshoot, so the loop never reallocates.
QByteArray repeated_to(const QByteArray& piece, qsizetype size)
{
    QByteArray out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out.append(piece);
    return out;
}

const QByteArray& esptool5_stream()
{
    // Read once; a missing fixture ends the run through fixture().
    static const QByteArray stream = repeated_to(fixture(QStringLiteral("esptool5/write-flash.out")), STREAM_SIZE);
    return stream;
}

const QByteArray& flood_stream()
{
    // Contains no line end, so the chunker never sees a line end in it.
    static const QByteArray stream(STREAM_SIZE, 'x');
    return stream;
}

// Takes every message queued so far and returns how many; touching each text keeps the compiler
// from discarding the take.
std::size_t drain(UiQueue& queue)
{
    std::size_t count = 0;
    while (auto message = queue.try_take()) {
        benchmark::DoNotOptimize(message->text.constData());
        ++count;
    }
    return count;
}

// Every iteration gets a fresh queue, decoder and chunker, so no state carries over from the
// previous pass.
void chunk_and_drain(benchmark::State& state, const QByteArray& stream)
{
    std::size_t messages = 0;
    for (auto _ : state) {
        UiQueue queue;
        Utf8StreamDecoder decoder;
        OutputChunker chunker(queue, true);
        for (qsizetype at = 0; at < stream.size(); at += READ_SIZE) {
            // std::min shortens the last slice when the stream is not a multiple of READ_SIZE, as
            // the repeated fixture may not be; draining after each slice keeps the queue from
            // holding the whole stream's messages at once.
            chunker.feed(decoder.decode(QByteArrayView(stream).sliced(at, std::min(READ_SIZE, stream.size() - at))));
            messages += drain(queue);
        }
        // Order matters: the decoder's held-back bytes must reach the chunker before the chunker
        // flushes its own pending text.
        chunker.feed(decoder.finish());
        chunker.finish();
        messages += drain(queue);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    // kAvgIterations divides the total by the iteration count, giving messages per pass over the
    // stream.
    state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}

// The baseline: decoding alone, which any reader of the tool's output must do.
void decode_only(benchmark::State& state, const QByteArray& stream)
{
    for (auto _ : state) {
        Utf8StreamDecoder decoder;
        for (qsizetype at = 0; at < stream.size(); at += READ_SIZE) {
            const QString text =
                decoder.decode(QByteArrayView(stream).sliced(at, std::min(READ_SIZE, stream.size() - at)));
            benchmark::DoNotOptimize(text.constData());
        }
        benchmark::DoNotOptimize(decoder.finish());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_Chunk_Esptool5(benchmark::State& state) { chunk_and_drain(state, esptool5_stream()); }
void BM_Chunk_Flood(benchmark::State& state) { chunk_and_drain(state, flood_stream()); }
void BM_Decode_Esptool5(benchmark::State& state) { decode_only(state, esptool5_stream()); }
void BM_Decode_Flood(benchmark::State& state) { decode_only(state, flood_stream()); }

BENCHMARK(BM_Chunk_Esptool5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_Esptool5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chunk_Flood)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_Flood)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through a real pipe: _run_esptool reading a 16 MB flood from the fake tool while
// another thread drains the queue every 80 ms as the window's pump does, against a bare QProcess
// reading and discarding the same flood.
constexpr qint64 PIPE_FLOOD = 16 * 1024 * 1024;

QStringList write_phase_args()
{
    return write_args(
        QStringLiteral("COM5"),
        {QStringLiteral("b.bin"), QStringLiteral("p.bin"), QStringLiteral("a.bin"), QStringLiteral("f.bin")});
}

void BM_RunEsptool_Flood(benchmark::State& state)
{
    // The fake tool's write phase then emits PIPE_FLOOD bytes; BM_Pipe_Flood checks that count.
    qputenv("FAKE_WRITE_FLOOD", QByteArray::number(PIPE_FLOOD));
    for (auto _ : state) {
        UiQueue queue;
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        std::thread pump([&] {
            std::unique_lock lock(mutex);
            // wait_for returns false on each 80 ms timeout while done is still false, which
            // triggers a drain; it returns true once done is set, ending the thread.
            while (!wake.wait_for(lock, std::chrono::milliseconds(80), [&] { return done; }))
                drain(queue);
        });
        // Runs on this thread until the tool exits, while the pump drains concurrently.
        const int code = _run_esptool(fake_tool(), write_phase_args(), ToolPhase::flash, queue);
        {
            // Set under the mutex so the pump cannot test the predicate and then start waiting
            // just after it changes, missing the wake.
            const std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        pump.join();
        // Collects whatever arrived after the pump's last pass.
        drain(queue);
        if (code != 0)
            state.SkipWithError("the fake tool failed");
    }
    // Removed so later benchmarks that start the fake tool get its ordinary output.
    qunsetenv("FAKE_WRITE_FLOOD");
    state.SetBytesProcessed(state.iterations() * PIPE_FLOOD);
}

void BM_Pipe_Flood(benchmark::State& state)
{
    qputenv("FAKE_WRITE_FLOOD", QByteArray::number(PIPE_FLOOD));
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(fake_tool(), write_phase_args(), QIODevice::ReadOnly);
        process.waitForStarted(-1);
        qint64 total = 0;
        for (;;) {
            total += process.readAll().size();
            // Stops only when the process has ended and nothing is left buffered, so output that
            // arrived just before the exit is still counted.
            if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
                break;
            // The 100 ms bound lets the loop recheck the process's state if no more data comes, as
            // when the tool has exited.
            process.waitForReadyRead(100);
        }
        if (total != PIPE_FLOOD)
            state.SkipWithError("short read from the fake tool");
    }
    qunsetenv("FAKE_WRITE_FLOOD");
    state.SetBytesProcessed(state.iterations() * PIPE_FLOOD);
}

BENCHMARK(BM_RunEsptool_Flood)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipe_Flood)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvorn::bench
