// SPDX-License-Identifier: MIT
// The tool's output, standard error merged into standard output, read by the job at its own pace:
// nothing is read before the job asks for it, so a tool that prints faster than the job passes its
// output on waits on its full pipe, however much it prints.
//
// On Linux QProcess reads the pipe only while the job waits for it, and this reads through QProcess.
// On Windows QProcess reads a child's pipe on a thread of its own, as fast as the child writes, into
// a buffer without a bound; there the tool writes into a pipe of the job's own instead, which QProcess
// never sees, and the job reads it itself, at most READ_LIMIT bytes at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QProcess;

namespace halvorn {

class ToolProcessTree;

class ToolOutputReader {
public:
    static constexpr int READ_LIMIT = 64 * 1024;  // bytes, the most one read() returns

    // Readies `process`, not yet started and with its other settings made (its tree's too), so
    // that its output comes here. `tree` is the process's: on Windows, once the tool's first process
    // has ended, what it left running is ended with the tree, so that the pipe closes.
    ToolOutputReader(QProcess& process, ToolProcessTree& tree);
    ~ToolOutputReader();
    ToolOutputReader(const ToolOutputReader&) = delete;
    ToolOutputReader& operator=(const ToolOutputReader&) = delete;

    // Why the tool can't be given its output; empty when it can. Looked at before the start.
    const QString& problem() const { return _problem; }
    // Once the process has been started, or has failed to: the program lets go of the tool's end of
    // the pipe, so that the pipe closes when the tool's processes have ended.
    void started();

    // What the tool has written since the last read, at most READ_LIMIT bytes, waiting up to
    // `wait_ms` for some when there is none. Empty when nothing came in that time, or at the end.
    QByteArray read(int wait_ms);
    // The output is over: the tool has ended and everything it wrote has been read.
    bool ended() const { return _ended; }

private:
    QProcess& _process;
    QString _problem;
    bool _ended = false;
#ifdef _WIN32
    ToolProcessTree& _tree;  // ended once the tool's first process has: the rest of the pipe is read then
    struct Pipe;
    std::unique_ptr<Pipe> _pipe;
#endif
};

}  // namespace halvorn
