// SPDX-License-Identifier: MIT
// The processes of one run of the tool: the one we start and every process it starts in turn.
// Espressif's esptool.exe is a one-file bundle whose first process unpacks itself and starts a
// second one that does the work, holding the serial port; ending only the first would leave the
// second writing the board. The tree ends them all, however the run ends:
//
// | the run ends by               | Windows                         | Linux                              |
// |-------------------------------|---------------------------------|------------------------------------|
// | kill() (the job's stop)       | the job object is terminated    | SIGKILL to the process group       |
// | the tree going (first process | the same                        | the same                           |
// | ended, crashed or killed)     |                                 |                                    |
// | our program dying, however    | the job closes with our process | the first process gets SIGKILL as  |
// |                               | and takes its processes along   | its parent dies; a watcher in its  |
// |                               | (kill-on-close)                 | group then kills the whole group   |
//
// On Windows the tool is created suspended and let run only once it is in the job, so nothing it
// starts escapes. On Linux the tool leads a process group of its own; a process that leaves that
// group (setsid, setpgid) is out of reach, as it is of a terminal's job control.
#pragma once

#include <QString>

#ifndef _WIN32
#include <sys/types.h>
#endif

class QProcess;

namespace halvorn {

#ifndef _WIN32
// What the tool's process does first, in QProcess's child-process modifier, before the tool is
// loaded: it leads a group of its own, gets a watcher (a copy of itself, in that group), lets no
// descriptor but its standard three through the tool's exec, and dies with our program (`parent`,
// its process id). Async-signal-safe calls only, on a few hundred bytes of stack.
void join_tool_tree(pid_t parent);
#endif

class ToolProcessTree {
public:
    // Readies `process`, not yet started and with its other settings made, so that it and what it
    // starts belong to the tree. On Linux the thread that starts it must outlive the run: the tool
    // gets SIGKILL when that thread ends.
    explicit ToolProcessTree(QProcess& process);
    // Ends every process of the tree that still runs.
    ~ToolProcessTree();
    ToolProcessTree(const ToolProcessTree&) = delete;
    ToolProcessTree& operator=(const ToolProcessTree&) = delete;

    // Once `process` has started: lets it run inside the tree. Returns what went wrong, having
    // ended the process, or an empty string.
    QString hold();
    // Ends every process of the tree that still runs.
    void kill();

private:
    QProcess& _process;
#ifdef _WIN32
    void* _job = nullptr;  // HANDLE of the job object
    unsigned long _job_error = 0;  // why there is none
    void* _started = nullptr;  // the PROCESS_INFORMATION QProcess keeps for the running tool
#else
    long long _group = 0;  // the tool's process group while it may have members
#endif
};

}  // namespace halvorn
