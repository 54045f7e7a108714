// SPDX-License-Identifier: MIT
#include "core/child_reaper.h"

#ifdef Q_OS_LINUX
#include <QDir>
#include <QFile>
#include <QSet>

#include <mutex>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace halvorn {

#ifdef Q_OS_LINUX

namespace {

// Held while a child is started and made known, and while strays are reaped.
std::mutex& own_children_mutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<qint64>& own_children()
{
    static QSet<qint64> pids;
    return pids;
}

// This process's children, living or ended, as its threads' lists give them. Without those lists
// (a kernel built without them), the parent of every process is read instead.
QList<qint64> children()
{
    QList<qint64> pids;
    bool listed = false;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        for (const QByteArray& pid : list.readAll().simplified().split(' '))
            if (!pid.isEmpty())
                pids.append(pid.toLongLong());
    }
    if (listed)
        return pids;
    const QByteArray self = QByteArray::number(static_cast<qint64>(getpid()));
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold anything, its last ")" ends it.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self)
            pids.append(pid);
    }
    return pids;
}

}  // namespace

bool adopts_orphans()
{
    int subreaper = 0;
    return getpid() == 1 || (prctl(PR_GET_CHILD_SUBREAPER, &subreaper) == 0 && subreaper != 0);
}

OwnChild::~OwnChild()
{
    if (_pid <= 0)
        return;
    const std::lock_guard<std::mutex> lock(own_children_mutex());
    own_children().remove(_pid);
}

void OwnChild::start(const std::function<qint64()>& start)
{
    const std::lock_guard<std::mutex> lock(own_children_mutex());
    _pid = start();
    if (_pid > 0)
        own_children().insert(_pid);
}

int reap_strays()
{
    if (!adopts_orphans())
        return 0;
    const std::lock_guard<std::mutex> lock(own_children_mutex());
    int reaped = 0;
    for (const qint64 pid : children()) {
        if (own_children().contains(pid))
            continue;
        // Only this one, and only once it has ended.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0)
            ++reaped;
    }
    return reaped;
}

#else

bool adopts_orphans() { return false; }

OwnChild::~OwnChild() = default;

void OwnChild::start(const std::function<qint64()>& start) { _pid = start(); }

int reap_strays() { return 0; }

#endif

}  // namespace halvorn
