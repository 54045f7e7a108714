// SPDX-License-Identifier: MIT
#include "console/stop_signal.h"

#include <atomic>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace halvorn {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32
HANDLE done_event = nullptr;

BOOL WINAPI on_console_event(DWORD event)
{
    requested = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process once this returns: hold it until the tools have ended and the
        // temporary folders are gone (Windows allows a closing console about five seconds).
        WaitForSingleObject(done_event, 10000);
    }
    return TRUE;
}
#else
void on_signal(int) { requested = true; }
#endif

}  // namespace

void install_stop_handlers()
{
#ifdef _WIN32
    done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // The stop is looked at between turns, not by the call it lands in: a write to a slow reader,
    // a wait for the tool, go on as if it had not come.
    action.sa_flags = SA_RESTART;
    // Ctrl+\ (SIGQUIT) too: its default, a core dump, would leave the tools running and their folders.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // A reader that goes away (| head) must not end a flash half-way: writes then just fail.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

bool stop_requested() { return requested.load(); }

void stop_done()
{
#ifdef _WIN32
    if (done_event)
        SetEvent(done_event);
#endif
}

}  // namespace halvorn
