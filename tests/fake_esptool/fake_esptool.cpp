// SPDX-License-Identifier: MIT
// A stand-in for esptool that the tests place beside their executables as "esptool.exe".
// Its environment says what to do, separately for the chip check (FAKE_CHECK_*) and the write
// (FAKE_WRITE_*):
//   _OUTPUT=file    bytes to print on standard output, as they are
//   _STDERR=text    a line to print on standard error after the output
//   _TRICKLE=1      print one byte at a time with a pause between, so readers see split reads
//   _FLOOD=n        then print n more bytes of 'x' ...
//   _FLOOD_LINES=1  ... with a line feed after every 79 of them
//   _SLEEP_MS=n     wait before exiting
//   _PACE_MS=n      at a real tool's pace, over about n ms: the chip check prints _OUTPUT's lines
//                   evenly spread; the write prints what esptool 5 prints of each image it is given
//                   (a line of progress for each block of 16 KiB, its blocks spread evenly over the
//                   time), within _OUTPUT's own lines before the first image and after the last
//                   (the connection, the reset), as esptool 5's write-flash.out has them
//   _CRASH=1        end as a crashed process does: by abort() (a signal) on Linux, with an
//                   access-violation status on Windows, where abort() is a plain exit code 3
//   _EXIT=n         exit code (0 when unset)
//   _CHILD=file     before any output, start a child process of its own that keeps running for a minute
//                   whatever becomes of the fake (as the worker of a one-file bundle does), then
//                   write "<own pid> <child's pid>" there
// FAKE_SHOW_ENV="A B" prints "A=value" (or "A unset") for each name, first thing.
// FAKE_RECORD=file appends one line per run: the arguments separated by tabs.
// FAKE_IMAGES=dir  on a write, copies each image to dir/<offset>.
// FAKE_DONE_FILE=file  after the last byte of output, writes the wall-clock time in nanoseconds
//                  since the epoch there (for measuring how late the window shows it).
// FAKE_TIMES=file  appends "<port> <start> <end> <cpu>" for each run: its start and its end in
//                  nanoseconds of the steady clock, as the fake itself sees them (the tool's own
//                  time), and its own processor time so far in microseconds (Linux; 0 elsewhere).
// FAKE_PID_FILE=file  appends the fake's process id, one line per run, first thing.
// FAKE_FAIL_PORTS="P Q"  a run whose --port is one of these prints nothing and exits with 2, as
//                  esptool does when no chip answers.
// FAKE_SHOW_CONSOLE=1  prints "console window: yes" or "console window: no" (Windows only).
// FAKE_SHOW_FDS=1  prints "open descriptors:" and the number of each descriptor it holds, then
//                  "standard input:" and what that is (Linux only).
// Arguments, settings and the record are UTF-8; on Windows they are read through the wide API, so
// paths with Cyrillic letters reach the fake whole, as they reach the real esptool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(), size);
    return result;
}
#endif

// The variable's value as UTF-8, or null when it is unset. Values are kept for the fake's life.
const char* env(const std::string& name)
{
#ifdef _WIN32
    static std::vector<std::unique_ptr<std::string>> values;
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (!value)
        return nullptr;
    values.push_back(std::make_unique<std::string>(utf8(value)));
    return values.back()->c_str();
#else
    return std::getenv(name.c_str());
#endif
}

const char* setting(const std::string& phase, const char* name) { return env("FAKE_" + phase + "_" + name); }

std::filesystem::path file_path(const std::string& utf8_path) { return std::filesystem::u8path(utf8_path); }

void pause_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string file_text(const char* path)
{
    std::ifstream in(file_path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void print_file(const char* path, bool trickle)
{
    const std::string data = file_text(path);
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

// The text's lines, each with its line feed.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

void print_now(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The output's lines spread evenly over `ms`.
void print_paced(const std::vector<std::string>& lines, long ms)
{
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::this_thread::sleep_until(
            start + std::chrono::milliseconds(ms * static_cast<long>(i) / static_cast<long>(lines.size())));
        print_now(lines[i]);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
}

// A write as esptool 5 prints it at its pace: `output`'s lines before its first image's and after
// its last image's, and between them each image of `images` (offset, path), a progress line a block
// of 16 KiB, the blocks of all the images spread evenly over `ms`.
void write_paced(const std::string& output, const std::vector<std::pair<std::string, std::string>>& images, long ms)
{
    constexpr std::size_t BLOCK = 16 * 1024;
    const std::vector<std::string> lines = lines_of(output);
    std::size_t first = lines.size(), after = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Writing '", 0) == 0 && first == lines.size())
            first = i;
        if (lines[i].rfind("Hash of data verified.", 0) == 0)
            after = i + 2;  // and the blank line after it
    }
    after = std::min(std::max(after, first), lines.size());
    for (std::size_t i = 0; i < first; ++i)
        print_now(lines[i]);
    std::vector<std::size_t> sizes;
    std::size_t blocks = 0;
    for (const auto& image : images) {
        std::error_code ignored;
        sizes.push_back(static_cast<std::size_t>(std::filesystem::file_size(file_path(image.second), ignored)));
        if (ignored)
            sizes.back() = 0;
        blocks += (sizes.back() + BLOCK - 1) / BLOCK;
    }
    const auto start = std::chrono::steady_clock::now();
    std::size_t done_blocks = 0;
    char line[256];
    for (std::size_t i = 0; i < images.size(); ++i) {
        const unsigned long offset = std::strtoul(images[i].first.c_str(), nullptr, 16);
        const std::size_t size = sizes[i];
        const std::string name = file_path(images[i].second).filename().u8string();
        std::snprintf(line, sizeof line, "Writing '%s' at 0x%08lx...\nCompressed %zu bytes to %zu...\n", name.c_str(),
                      offset, size, size);
        print_now(line);
        for (std::size_t written = 0;;) {
            const double percent = size ? 100.0 * static_cast<double>(written) / static_cast<double>(size) : 100.0;
            const int bar = static_cast<int>(percent * 30 / 100);
            std::snprintf(line, sizeof line, "\rWriting at 0x%08lx [%s%s%s] %5.1f%% %zu/%zu bytes... \n",
                          offset + static_cast<unsigned long>(written), std::string(std::max(bar - 1, 0), '=').c_str(),
                          bar > 0 ? (bar == 30 ? "=" : ">") : "", std::string(30 - bar, ' ').c_str(), percent, written,
                          size);
            print_now(line);
            if (written >= size)
                break;
            written = std::min(size, written + BLOCK);
            ++done_blocks;
            std::this_thread::sleep_until(
                start + std::chrono::milliseconds(ms * static_cast<long>(done_blocks) / static_cast<long>(blocks)));
        }
        std::snprintf(line, sizeof line,
                      "Wrote %zu bytes (%zu compressed) at 0x%08lx in %.1f seconds.\nVerifying written data...\n"
                      "Hash of data verified.\n\n",
                      size, size, offset, 0.0);
        print_now(line);
    }
    for (std::size_t i = after; i < lines.size(); ++i)
        print_now(lines[i]);
}

constexpr const char* CHILD_MODE = "--fake-child";
constexpr long CHILD_LIFE_MS = 60000;

// Starts the lingering child and says who is who in `file`; false when it could not.
bool start_child(const char* file)
{
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + wide(CHILD_MODE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // Handles inherited, the standard ones included, as a bundle's worker has them.
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        return false;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const unsigned long own = GetCurrentProcessId(), other = child.dwProcessId;
#else
    const pid_t forked = fork();
    if (forked < 0)
        return false;
    if (forked == 0) {
        pause_ms(CHILD_LIFE_MS);
        _exit(0);
    }
    const long own = getpid(), other = forked;
#endif
    // Whole or not at all for a reader that looks meanwhile.
    const std::filesystem::path target = file_path(file), part = file_path(std::string(file) + ".part");
    std::ofstream(part, std::ios::trunc) << own << " " << other << "\n";
    std::error_code ignored;
    std::filesystem::rename(part, target, ignored);
    return !ignored;
}

[[noreturn]] void crash()
{
#ifdef _WIN32
    // What Windows reports for a process that died of an unhandled access violation.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(0xC0000005));
#endif
    std::abort();
}

// The space-separated words of `text`.
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> result;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c && *c != ' ') {
            word += *c;
            continue;
        }
        if (!word.empty())
            result.push_back(word);
        word.clear();
        if (!*c)
            return result;
    }
}

long process_id()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

int run(const std::vector<std::string>& args)
{
    const auto started = std::chrono::steady_clock::now();
    if (args.size() == 1 && args[0] == CHILD_MODE) {
        pause_ms(CHILD_LIFE_MS);
        return 0;
    }
    if (const char* pids = env("FAKE_PID_FILE")) {
        std::ofstream out(file_path(pids), std::ios::app | std::ios::binary);
        out << process_id() << "\n";
    }
    if (const char* record = env("FAKE_RECORD")) {
        std::ofstream out(file_path(record), std::ios::app | std::ios::binary);
        for (std::size_t i = 0; i < args.size(); ++i)
            out << (i ? "\t" : "") << args[i];
        out << "\n";
    }

    bool writing = false;
    std::size_t first_image = 0;
    std::string port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size())
            port = args[i + 1];
        if (args[i] == "write-flash") {
            writing = true;
            first_image = i + 1;
        }
    }
    const std::string phase = writing ? "WRITE" : "CHECK";
    if (const char* failing = env("FAKE_FAIL_PORTS")) {
        const std::vector<std::string> ports = words(failing);
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            return 2;
    }

    if (const char* file = setting(phase, "CHILD"); file && !start_child(file)) {
        std::fprintf(stderr, "fake esptool: could not start its child\n");
        return 70;
    }

    if (const char* dir = env("FAKE_IMAGES"); dir && writing) {
        for (std::size_t i = first_image; i + 1 < args.size(); ++i) {
            if (args[i].rfind("0x", 0) != 0)
                continue;
            std::ifstream in(file_path(args[i + 1]), std::ios::binary);
            std::ofstream out(file_path(std::string(dir) + "/" + args[i]), std::ios::binary);
            out << in.rdbuf();
            ++i;
        }
    }

    if (const char* names = env("FAKE_SHOW_ENV")) {
        for (const std::string& name : words(names)) {
            const char* value = env(name);
            std::printf(value ? "%s=%s\n" : "%s unset\n", name.c_str(), value);
        }
        std::fflush(stdout);
    }
#ifndef _WIN32
    if (env("FAKE_SHOW_FDS")) {
        // The listing's own descriptor, open on the folder it lists, is not one the fake was given.
        std::vector<int> held;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target.rfind("/proc/", 0) != 0 || target.size() < 3 || target.compare(target.size() - 3, 3, "/fd") != 0)
                held.push_back(std::atoi(entry.path().filename().c_str()));
        }
        std::sort(held.begin(), held.end());
        std::printf("open descriptors:");
        for (const int fd : held)
            std::printf(" %d", fd);
        std::error_code error;
        std::printf("\nstandard input: %s\n", std::filesystem::read_symlink("/proc/self/fd/0", error).c_str());
        std::fflush(stdout);
    }
#endif
#ifdef _WIN32
    if (env("FAKE_SHOW_CONSOLE")) {
        std::printf("console window: %s\n", GetConsoleWindow() ? "yes" : "no");
        std::fflush(stdout);
    }
#endif
    if (const char* pace = setting(phase, "PACE_MS")) {
        const std::string output = setting(phase, "OUTPUT") ? file_text(setting(phase, "OUTPUT")) : std::string();
        if (writing) {
            std::vector<std::pair<std::string, std::string>> images;
            for (std::size_t i = first_image; i + 1 < args.size(); ++i) {
                if (args[i].rfind("0x", 0) == 0) {
                    images.emplace_back(args[i], args[i + 1]);
                    ++i;
                }
            }
            write_paced(output, images, std::atol(pace));
        } else {
            print_paced(lines_of(output), std::atol(pace));
        }
    } else if (const char* output = setting(phase, "OUTPUT")) {
        print_file(output, setting(phase, "TRICKLE") != nullptr);
    }
    if (const char* count = setting(phase, "FLOOD"))
        flood(std::atoll(count), setting(phase, "FLOOD_LINES") != nullptr);
    if (const char* line = setting(phase, "STDERR")) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    if (const char* done = env("FAKE_DONE_FILE")) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::ofstream(file_path(done), std::ios::trunc)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << "\n";
    }
    if (const char* ms = setting(phase, "SLEEP_MS"))
        pause_ms(std::atol(ms));
    if (setting(phase, "CRASH"))
        crash();
    if (const char* times = env("FAKE_TIMES")) {
        const auto since = [](std::chrono::steady_clock::time_point at) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        };
        long long cpu_us = 0;
#ifndef _WIN32
        rusage usage{};
        if (getrusage(RUSAGE_SELF, &usage) == 0)
            cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                usage.ru_stime.tv_usec;
#endif
        std::ofstream(file_path(times), std::ios::app | std::ios::binary)
            << port << " " << since(started) << " " << since(std::chrono::steady_clock::now()) << " " << cpu_us << "\n";
    }
    const char* code = setting(phase, "EXIT");
    return code ? std::atoi(code) : 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    // The bytes as given: text mode would turn every line feed into a carriage return and a line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
