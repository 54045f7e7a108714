// SPDX-License-Identifier: MIT
// One board's flash in the console program: the shared flash job on its own handle (thread, queue,
// stop flag, package record), its lines and progress as the console shows them, and its end.
#pragma once

#include "console/board_log.h"
#include "console/board_report.h"
#include "console/console_printer.h"
#include "console/rate_meter.h"
#include "console/run_tally.h"
#include "core/flash_checks.h"
#include "core/flash_job.h"
#include "core/job_handle.h"
#include "core/line_splitter.h"
#include "core/ui_message.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

namespace halvorn {

class BoardRun {
public:
    // `package` is the package's bytes as the run read them at its start, which the board is flashed
    // from, and `checked` what the run found in them: what a board is recorded with when no chip
    // answered. Without `package`, the job reads `zip` itself. `seat` is the port's seat as the
    // run's listing found it, if it did. The job's handle stops the job and waits for it.
    BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool,
             const PackageRead& checked = {}, std::shared_ptr<const PackageBytes> package = {},
             std::optional<QString> seat = std::nullopt);
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    // Keeps the board's log in `dir` from its start on (--log-dir).
    void log_to(const QString& dir) { _log_dir = dir; }
    // Starts the job's thread. When it can't, the run ends at once with a flash error.
    void start();
    // A line the console showed for the board, into its log.
    void log_line(const QString& line);
    // The log's failed write, once: what to say of it the first time it is asked, nothing after.
    std::optional<QString> log_failure();
    // Asks the job to end its tool and give up; its final message still comes.
    void stop();
    // What one turn of taking the job's messages came to: whether more may wait, and the final
    // message when it came.
    struct Taken {
        bool more = false;
        std::optional<UiMessage> final_message;
    };
    // Takes up to `limit` of the job's messages, its output shown line by line, its status and
    // progress through `print` as they come (`now_ms` times the write's rate); it stops at the
    // final message, which it hands back.
    Taken take_messages(int limit, ConsolePrinter& print, qint64 now_ms);
    // Records the final message and what it means, `stopped` or not, as the board's record (made
    // on `host`, of the package file `package_name`); the job's thread is joined.
    const BoardEnd& finish(const UiMessage& final_message, const Outcome& outcome, bool stopped, const QString& host,
                           const QString& package_name);

    const QString& port() const { return _request.port; }
    const std::optional<QString>& seat() const { return _seat; }
    // The package the board is recorded with: what its job read, once a chip answered (empty when
    // the job failed before it had read it all); before, the package as the run checked it.
    const PackageRead& package() const { return _detected ? _job.package() : _checked; }
    double progress() const { return _progress; }  // the window's progress bar scale, 0 to 100
    // Bytes of the tool's output a stop kept from being shown.
    qint64 unshown() const { return _unshown; }
    const RateMeter& rate() const { return _rate; }
    // Nothing until the board has ended.
    const std::optional<BoardEnd>& end() const { return _end; }

private:
    void show_lines(ConsolePrinter& print, const QStringList& lines, qint64 now_ms);

    FlashRequest _request;
    QString _log_dir;
    std::unique_ptr<BoardLog> _log;
    bool _log_failure_said = false;
    JobHandle _job;
    QElapsedTimer _clock;
    PackageRead _checked;
    std::optional<QString> _seat;
    bool _detected = false;  // a chip answered: the job went on to the package
    RateMeter _rate;
    WholeLines _lines;
    double _progress = 0;
    bool _stopping = false;  // asked to stop: the tool's output is no longer shown, only counted
    qint64 _unshown = 0;
    std::optional<BoardEnd> _end;
};

}  // namespace halvorn
