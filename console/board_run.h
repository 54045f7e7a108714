// One board's flash in the console program: the shared flash job on its own handle (thread, queue,
// stop flag, package record), its lines and progress as the console shows them, and its end.
#pragma once

#include "console/board_log.h"
#include "console/board_report.h"
#include "console/console_printer.h"
#include "console/run_tally.h"
#include "core/flash_checks.h"
#include "core/flash_job.h"
#include "core/job_handle.h"
#include "core/ui_message.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

namespace halvorn {

// Bytes per second of a write that reports its bytes image by image, each count starting over.
class RateMeter {
public:
    void feed(qint64 bytes_done, qint64 now_ms);
    // Nothing until a second count has come in.
    std::optional<double> bytes_per_second() const;

private:
    qint64 _finished = 0;  // bytes of the images before the current one
    qint64 _current = 0;
    qint64 _first_total = -1;
    qint64 _first_ms = 0;
    qint64 _last_ms = 0;
};

// Cuts a stream of text into whole lines, without their line feeds, in time linear in the text. A
// line longer than LINE_LIMIT characters goes out in pieces of that size: a flood without line
// feeds holds no more than one piece.
class LineSplitter {
public:
    static constexpr qsizetype LINE_LIMIT = 16 * 1024;

    QStringList feed(QStringView text);
    QStringList finish();  // the last, unterminated line, if any

private:
    void add(QStringView piece, QStringList& whole);

    QString _partial;
};

class BoardRun {
public:
    // The most messages the job may have waiting: a tool that floods its output is held back to
    // the pace the console shows it at, so that memory stays bounded and a stop is never stuck
    // behind a backlog.
    static constexpr std::size_t QUEUE_LIMIT = 4096;

    // `checked` is the package as the run checked it at its start: what a board is recorded with
    // when no chip answered, so that its job read none. The job's handle stops the job and waits
    // for it.
    BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool,
             const PackageRead& checked = {});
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
    // The physical USB path the board is plugged into; empty where the port's listing does not tell.
    const QString& seat() const { return _seat; }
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
    QString _seat;
    QString _log_dir;
    std::unique_ptr<BoardLog> _log;
    bool _log_failure_said = false;
    JobHandle _job;
    QElapsedTimer _clock;
    PackageRead _checked;
    bool _detected = false;  // a chip answered: the job went on to the package
    RateMeter _rate;
    LineSplitter _lines;
    double _progress = 0;
    bool _stopping = false;  // asked to stop: the tool's output is no longer shown, only counted
    qint64 _unshown = 0;
    std::optional<BoardEnd> _end;
};

}  // namespace halvorn
