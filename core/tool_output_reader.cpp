// SPDX-License-Identifier: MIT
#include "core/tool_output_reader.h"

#include "core/tool_process_tree.h"

#include <QProcess>

#ifdef _WIN32
#include <QDeadlineTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include <windows.h>
#endif

namespace halvorn {

#ifdef _WIN32

namespace {

// How much the tool may have written ahead of the job: as much as a Linux pipe holds.
constexpr DWORD PIPE_BUFFER = 64 * 1024;
// Once the tool's first process and its tree have ended, how long the output is waited for while a
// process outside the tree (another program's child that inherited the pipe) keeps it open.
constexpr int LEFTOVER_MS = 500;

std::atomic<unsigned> pipes_made{0};

QString error_text(DWORD error) { return qt_error_string(static_cast<int>(error)); }

}  // namespace

struct ToolOutputReader::Pipe {
    HANDLE read = INVALID_HANDLE_VALUE;  // ours: overlapped, never inherited
    HANDLE write = INVALID_HANDLE_VALUE;  // the tool's standard output and error, until started()
    HANDLE ready = nullptr;  // the pending read's event
    OVERLAPPED overlapped{};
    bool pending = false;  // a read into `buffer` is under way
    QByteArray buffer{READ_LIMIT, Qt::Uninitialized};
    // What the tool is created with: the handles it inherits, those and no others. Without the
    // list it would inherit every inheritable handle of the program, among them the pipe another
    // board's job is starting its tool with at the same moment, and keep that pipe open.
    STARTUPINFOEXW startup{};
    HANDLE inherited[2] = {};
    std::vector<char> attributes;
    bool attributes_made = false;
    std::optional<QDeadlineTimer> leftovers;  // set once the tool's first process has ended

    ~Pipe()
    {
        if (pending) {
            CancelIoEx(read, &overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(read, &overlapped, &ignored, TRUE);
        }
        if (attributes_made)
            DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data()));
        for (HANDLE handle : {read, write})
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        if (ready)
            CloseHandle(ready);
    }

    // Makes the pipe; what went wrong, or an empty string.
    QString make()
    {
        // A name no other pipe has, made for this run only: the creation fails when it is taken.
        const QString name = QStringLiteral("\\\\.\\pipe\\halvorn-tool-%1-%2-%3")
                                 .arg(GetCurrentProcessId())
                                 .arg(++pipes_made)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const auto* wide = reinterpret_cast<const wchar_t*>(name.utf16());
        read = CreateNamedPipeW(wide, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                PIPE_BUFFER, 0, nullptr);
        if (read == INVALID_HANDLE_VALUE)
            return error_text(GetLastError());
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // Plain, not overlapped: the tool writes its output as to any file.
        write = CreateFileW(wide, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (write == INVALID_HANDLE_VALUE)
            return error_text(GetLastError());
        ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ready)
            return error_text(GetLastError());
        return {};
    }

    // Gives the tool's creation our pipe for its standard output and error, and nothing else to inherit
    // but that and its standard input.
    void hand_over(QProcess::CreateProcessArguments* arguments)
    {
        STARTUPINFOW* given = arguments->startupInfo;
        given->dwFlags |= STARTF_USESTDHANDLES;
        given->hStdOutput = write;
        given->hStdError = write;
        DWORD count = 0;
        if (given->hStdInput && given->hStdInput != INVALID_HANDLE_VALUE)
            inherited[count++] = given->hStdInput;
        inherited[count++] = write;

        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;  // the tool inherits as Qt has it; the pipe still closes once the tree has ended
        attributes_made = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, count * sizeof(HANDLE),
                                       nullptr, nullptr))
            return;
        startup.StartupInfo = *given;
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = list;
        arguments->startupInfo = &startup.StartupInfo;
        arguments->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // Starts a read into `buffer` when none is under way; false at the end of the output.
    bool start_read()
    {
        if (pending)
            return true;
        ResetEvent(ready);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = ready;
        if (!ReadFile(read, buffer.data(), READ_LIMIT, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
            return false;  // ERROR_BROKEN_PIPE: every writer has gone and the pipe is empty
        pending = true;
        return true;
    }

    // The bytes of the pending read once it is done, waiting up to `wait_ms`; nothing when it is not
    // done by then. `over` turns true at the end of the output.
    QByteArray finish_read(int wait_ms, bool& over)
    {
        if (WaitForSingleObject(ready, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0)
            return {};
        pending = false;
        DWORD count = 0;
        if (!GetOverlappedResult(read, &overlapped, &count, FALSE)) {
            over = true;
            return {};
        }
        return QByteArray(buffer.constData(), static_cast<qsizetype>(count));
    }
};

ToolOutputReader::ToolOutputReader(QProcess& process, ToolProcessTree& tree)
    : _process(process), _tree(tree), _pipe(std::make_unique<Pipe>())
{
    _problem = _pipe->make();
    // QProcess makes no pipe and no reading thread of its own; the modifier below puts ours in place
    // of the handles it would forward.
    _process.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto previous = _process.createProcessArgumentsModifier();
    _process.setCreateProcessArgumentsModifier([this, previous](QProcess::CreateProcessArguments* arguments) {
        if (previous)
            previous(arguments);
        _pipe->hand_over(arguments);
    });
}

ToolOutputReader::~ToolOutputReader() = default;

void ToolOutputReader::started()
{
    if (_pipe->write != INVALID_HANDLE_VALUE)
        CloseHandle(_pipe->write);
    _pipe->write = INVALID_HANDLE_VALUE;
}

QByteArray ToolOutputReader::read(int wait_ms)
{
    if (_ended)
        return {};
    if (!_pipe->start_read()) {
        _ended = true;
        return {};
    }
    const int wait = _pipe->leftovers ? std::min<int>(wait_ms, int(_pipe->leftovers->remainingTime())) : wait_ms;
    QByteArray data = _pipe->finish_read(std::max(wait, 0), _ended);
    if (!data.isEmpty() || _ended)
        return data;
    if (_pipe->leftovers) {
        // Whatever the tree left was ended; a pipe still open is held by a process outside it.
        _ended = _pipe->leftovers->hasExpired();
        return {};
    }
    // Without an event loop in the job's thread, QProcess notices the tool's end only when asked.
    if (_process.state() == QProcess::NotRunning || _process.waitForFinished(0)) {
        // The bundle's worker, or whatever else the tool left running, goes now; what they wrote
        // before stays in the pipe to be read, and then the pipe closes.
        _tree.kill();
        _pipe->leftovers.emplace(LEFTOVER_MS);
    }
    return {};
}

#else

ToolOutputReader::ToolOutputReader(QProcess& process, ToolProcessTree& /* ended here on Windows only */)
    : _process(process)
{
}

ToolOutputReader::~ToolOutputReader() = default;

void ToolOutputReader::started() { }

QByteArray ToolOutputReader::read(int wait_ms)
{
    if (_ended)
        return {};
    if (_process.bytesAvailable() > 0)
        return _process.read(READ_LIMIT);
    if (_process.state() == QProcess::NotRunning) {
        _ended = true;
        return {};
    }
    // QProcess reads the pipe while it waits here, and only then.
    _process.waitForReadyRead(wait_ms);
    return _process.read(READ_LIMIT);
}

#endif

}  // namespace halvorn
