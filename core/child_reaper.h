// SPDX-License-Identifier: MIT
// Orphans. A process whose parent ends is handed to the nearest child subreaper among its
// ancestors, or else to process 1 of its PID namespace, which must reap it when it ends. The console
// flasher is process 1 in a container (docker run ... halvorn-flash --wait), or a subreaper when a
// supervisor makes it one: then each tool run's watcher, and whatever the tool left running, become
// its children, and stay zombies until it reaps them.
//
// Only those are reaped here. A child that QProcess started waits to be reaped by QProcess, which
// reads the tool's exit status from it; reaped by anyone else, that status would be lost. Such a
// child is an OwnChild from before its start until it has been waited for.
#pragma once

#include <QtGlobal>

#include <functional>

namespace halvorn {

// This process is handed orphans: it is process 1 or a child subreaper (Linux; elsewhere never).
bool adopts_orphans();

// A child process this program waits for itself, kept from reap_strays() while this lives.
class OwnChild {
public:
    OwnChild() = default;
    // Forgets the child: declared before the QProcess, so that it goes after the QProcess has reaped it.
    ~OwnChild();
    OwnChild(const OwnChild&) = delete;
    OwnChild& operator=(const OwnChild&) = delete;

    // Runs `start`, which starts the child and returns its process id (0 when none started), with
    // no reaping between the child's start and its being known.
    void start(const std::function<qint64()>& start);

private:
    qint64 _pid = 0;
};

// Reaps each ended child that is no OwnChild, when this process adopts orphans; returns how many.
int reap_strays();

}  // namespace halvorn
