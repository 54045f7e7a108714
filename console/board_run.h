// One board's flash in the console program: the shared flash job on its own handle (thread, queue,
// stop flag, package record), its lines and progress as the console shows them, and its end.
#pragma once

#include "console/board_report.h"
#include "core/flash_checks.h"
#include "core/flash_job.h"
#include "core/job_handle.h"
#include "core/tool_lines.h"
#include "core/ui_message.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QStringView>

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

    BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool);
    // The job's handle stops the job and waits for it.
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    // Starts the job's thread. When it can't, the run ends at once with a flash error.
    void start();
    // Asks the job to end its tool and give up; its final message still comes.
    void stop();
    // The next message the job has put, or nothing at once.
    std::optional<UiMessage> take();
    // Notes the bytes written that a line of the tool's output tells.
    void note(QStringView line, qint64 now_ms);
    // Records the final message and what it means; the job's thread is joined.
    void finish(const UiMessage& final_message, const Outcome& outcome, bool stopped);

    const QString& port() const { return _request.port; }
    // What the job's tool runs told of the board, as its final message said it.
    const ToolFacts& facts() const { return _facts; }
    // What the job read of the package: empty until it has opened it (never, when no chip answered).
    const PackageRead& package() const { return _job.package(); }
    // The board's record, once it has ended: what it was given and what its tool said.
    BoardRecord record(const QString& host, const QString& package_name, const QString& result,
                       FailureCause cause) const;
    double progress = 0;  // the window's progress bar scale, 0 to 100
    const RateMeter& rate() const { return _rate; }
    LineSplitter lines;
    const std::optional<Outcome>& outcome() const { return _outcome; }
    bool stopped() const { return _stopped; }
    double seconds() const { return _seconds; }

private:
    FlashRequest _request;
    JobHandle _job;
    QElapsedTimer _clock;
    ToolFacts _facts;
    RateMeter _rate;
    std::optional<Outcome> _outcome;
    bool _stopped = false;
    double _seconds = 0;
};

}  // namespace halvorn
