// A stand-in for esptool that the tests place beside their executables as "esptool.exe".
// Its environment says what to do, separately for the chip check (FAKE_CHECK_*) and the write
// (FAKE_WRITE_*):
//   _OUTPUT=file    bytes to print on standard output, as they are
//   _STDERR=text    a line to print on standard error after the output
//   _TRICKLE=1      print one byte at a time with a pause between, so readers see split reads
//   _FLOOD=n        then print n more bytes of 'x' ...
//   _FLOOD_LINES=1  ... with a line feed after every 79 of them
//   _SLEEP_MS=n     wait before exiting
//   _CRASH=1        end by abort() instead of exiting
//   _EXIT=n         exit code (0 when unset)
// FAKE_SHOW_ENV="A B" prints "A=value" (or "A unset") for each name, first thing.
// FAKE_RECORD=file appends one line per run: the arguments separated by tabs.
// FAKE_IMAGES=dir  on a write, copies each image to dir/<offset>.
// FAKE_DONE_FILE=file  after the last byte of output, writes the wall-clock time in nanoseconds
//                  since the epoch there (for measuring how late the window shows it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* setting(const std::string& phase, const char* name)
{
    return std::getenv(("FAKE_" + phase + "_" + name).c_str());
}

void pause_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void print_file(const char* path, bool trickle)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!trickle) {
        std::fwrite(data.data(), 1, data.size(), stdout);
        std::fflush(stdout);
        return;
    }
    for (const char byte : data) {
        std::fputc(byte, stdout);
        std::fflush(stdout);
        pause_ms(2);
    }
}

void flood(long long count, bool lines)
{
    std::string block;
    for (int i = 0; i < 64 * 1024; ++i)
        block += (lines && i % 80 == 79) ? '\n' : 'x';
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<long long>(count, static_cast<long long>(block.size())));
        std::fwrite(block.data(), 1, n, stdout);
        count -= static_cast<long long>(n);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);

    if (const char* record = std::getenv("FAKE_RECORD")) {
        std::ofstream out(record, std::ios::app | std::ios::binary);
        for (std::size_t i = 0; i < args.size(); ++i)
            out << (i ? "\t" : "") << args[i];
        out << "\n";
    }

    bool writing = false;
    std::size_t first_image = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "write-flash") {
            writing = true;
            first_image = i + 1;
        }
    }
    const std::string phase = writing ? "WRITE" : "CHECK";

    if (const char* dir = std::getenv("FAKE_IMAGES"); dir && writing) {
        for (std::size_t i = first_image; i + 1 < args.size(); ++i) {
            if (args[i].rfind("0x", 0) != 0)
                continue;
            std::ifstream in(args[i + 1], std::ios::binary);
            std::ofstream out(std::string(dir) + "/" + args[i], std::ios::binary);
            out << in.rdbuf();
            ++i;
        }
    }

    if (const char* names = std::getenv("FAKE_SHOW_ENV")) {
        std::string name;
        for (const char* c = names;; ++c) {
            if (*c && *c != ' ') {
                name += *c;
                continue;
            }
            if (!name.empty()) {
                const char* value = std::getenv(name.c_str());
                std::printf(value ? "%s=%s\n" : "%s unset\n", name.c_str(), value);
            }
            name.clear();
            if (!*c)
                break;
        }
        std::fflush(stdout);
    }
    if (const char* output = setting(phase, "OUTPUT"))
        print_file(output, setting(phase, "TRICKLE") != nullptr);
    if (const char* count = setting(phase, "FLOOD"))
        flood(std::atoll(count), setting(phase, "FLOOD_LINES") != nullptr);
    if (const char* line = setting(phase, "STDERR")) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    if (const char* done = std::getenv("FAKE_DONE_FILE")) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::ofstream(done, std::ios::trunc) << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << "\n";
    }
    if (const char* ms = setting(phase, "SLEEP_MS"))
        pause_ms(std::atol(ms));
    if (setting(phase, "CRASH"))
        std::abort();
    const char* code = setting(phase, "EXIT");
    return code ? std::atoi(code) : 0;
}
