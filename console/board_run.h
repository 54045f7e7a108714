// One board's flash in the console program: the shared flash job on a thread of its own, with its
// own queue, stop flag, temporary directory and tool process, and what its output tells about it.
#pragma once

#include "console/board_report.h"
#include "core/flash_checks.h"
#include "core/flash_job.h"
#include "core/ui_message.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <optional>
#include <thread>

namespace halvorn {

// The MAC address in one line of esptool's chip check ("MAC:   7c:df:a1:e0:5a:10"), as printed.
std::optional<QString> mac_in(QStringView line);

// The chip and its revision as esptool's chip check prints them: esptool 5's "Chip type:  ESP32-S3
// (QFN56) (revision v0.2)", esptool 4's "Chip is ESP32-S3 (QFN56) (revision v0.2)".
struct ChipLine {
    QString chip;  // "ESP32-S3 (QFN56)"
    QString revision;  // "v0.2", empty when the line gives none
};
std::optional<ChipLine> chip_in(QStringView line);
// esptool's version in the first line of its every run: "esptool v5.3.1", "esptool.py v4.12.0".
std::optional<QString> esptool_version_in(QStringView line);
// The "done/total bytes" of one of esptool's write progress lines.
std::optional<qint64> bytes_done_in(QStringView line);
// A line of esptool's own write progress ("Writing at 0x00010000 [==>  ] 7.0% ...").
bool is_tool_progress(QStringView line);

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
    // when no chip answered, so that its job read none.
    BoardRun(const QString& port, const QString& zip, const QString& lang, const QString& tool,
             const PackageRead& checked = {});
    ~BoardRun();  // stops the job and waits for it
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    // Starts the job's thread. When it can't, the run ends at once with a flash error.
    void start();
    // Asks the job to end its tool and give up; its final message still comes.
    void stop();
    // The next message the job has put, or nothing at once.
    std::optional<UiMessage> take();
    // Notes what a line of the tool's output tells: the MAC address, the chip, esptool's version,
    // the bytes written.
    void note(QStringView line, qint64 now_ms);
    // Records the final message; the job's thread is joined.
    void finish(const Outcome& outcome, bool stopped);

    const QString& port() const { return _request.port; }
    const QString& mac() const { return _mac; }
    const ChipLine& chip() const { return _chip; }
    const QString& esptool_version() const { return _esptool_version; }
    // The package the board is recorded with: what its job read, once a chip answered (empty when
    // the job failed before it had read it all); before, the package as the run checked it.
    const PackageRead& package() const { return _detected ? _package : _checked; }
    // The firmware version in that package; empty when there is none or the package names none.
    QString firmware_version() const;
    // The board's record, once it has ended: what it was given and what its tool said.
    BoardRecord record(const QString& host, const QString& package_name, const QString& result,
                       const QString& cause) const;
    double progress = 0;  // the window's progress bar scale, 0 to 100
    qint64 unshown = 0;  // bytes of the tool's output a stop kept from being shown
    const RateMeter& rate() const { return _rate; }
    LineSplitter lines;
    const std::optional<Outcome>& outcome() const { return _outcome; }
    bool stopped() const { return _stopped; }
    double seconds() const { return _seconds; }

private:
    FlashRequest _request;
    std::atomic<bool> _stop{false};
    UiQueue _queue;
    std::thread _thread;
    QElapsedTimer _clock;
    PackageRead _package;  // written by the job once it has unpacked the images
    PackageRead _checked;
    bool _detected = false;  // a chip answered: the job went on to the package
    QString _mac;
    ChipLine _chip;
    QString _esptool_version;
    RateMeter _rate;
    std::optional<Outcome> _outcome;
    bool _stopped = false;
    double _seconds = 0;
};

}  // namespace halvorn
