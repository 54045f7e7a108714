#include "console/console_app.h"

#include "console/board_report.h"
#include "console/board_run.h"
#include "console/console_output.h"
#include "console/options.h"
#include "console/pending_plugs.h"
#include "console/port_list.h"
#include "console/progress_line.h"
#include "console/stop_signal.h"
#include "core/child_reaper.h"
#include "core/constants.h"
#include "core/failure_cause.h"
#include "core/flash_checks.h"
#include "core/tool_location.h"
#include "ports/plug_tracker.h"
#include "ports/port_name.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace halvorn {
namespace {

constexpr int TICK_MS = 40;
// The longest one turn of the loop spends on the boards' messages: however much the tools print,
// a stop and the ports are looked at between turns, as the window's pump keeps its own budget.
constexpr int TURN_BUDGET_MS = 20;
// Messages taken from one board before the next board's turn, so that one board's flood does not
// hold the others' lines back.
constexpr int SLICE = 64;

// How a board's end or a refusal reads to a script: its name in JSON and its exit code.
struct Verdict {
    const char* name;
    int code;
};

// What esptool said went wrong decides over where it went wrong: an esptool too old is the tool's
// fault wherever it shows, a lost connection a flash error even in the chip check.
std::optional<Verdict> verdict_of_cause(const QString& cause)
{
    if (cause.isEmpty())
        return std::nullopt;
    if (cause == cause_name(FailureCause::tool_too_old))
        return Verdict{"tool_too_old", EXIT_USAGE};
    if (cause == cause_name(FailureCause::connection_lost))
        return Verdict{"flash_error", EXIT_FLASH_ERROR};
    return Verdict{"device_not_found", EXIT_DEVICE_NOT_FOUND};
}

Verdict verdict_of(const BoardRun& board)
{
    if (board.stopped())
        return {"stopped", EXIT_FLASH_ERROR};
    if (const std::optional<Verdict> verdict = verdict_of_cause(board.outcome()->cause))
        return *verdict;
    switch (board.outcome()->kind) {
    case OutcomeKind::success:
        return {"success", EXIT_OK};
    case OutcomeKind::device_not_found:
        return {"device_not_found", EXIT_DEVICE_NOT_FOUND};
    case OutcomeKind::flash_error:
        break;
    }
    return {"flash_error", EXIT_FLASH_ERROR};
}

Verdict verdict_of(const Refusal& refusal)
{
    switch (refusal.problem) {
    case StartProblem::zip_missing:
    case StartProblem::bad_package:
        return {"package_refused", EXIT_PACKAGE_REFUSED};
    case StartProblem::port_missing:
        return {"device_not_found", EXIT_DEVICE_NOT_FOUND};
    case StartProblem::tool_missing:
        break;
    }
    return {"tool_missing", EXIT_USAGE};
}

// A cause's name or the chip that answered in JSON: null when there is none.
QJsonValue or_null(const QString& value) { return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value); }

// The cause every failed board of a run shares; none once two of them differ.
class SharedCause {
public:
    void add(const Outcome& outcome)
    {
        if (!std::exchange(_seen, true)) {
            _cause = outcome.cause;
            _chip = outcome.chip;
        } else if (outcome.cause != _cause || outcome.chip != _chip) {
            _cause.clear();
            _chip.clear();
        }
    }
    const QString& cause() const { return _cause; }
    const QString& chip() const { return _chip; }

private:
    bool _seen = false;
    QString _cause;
    QString _chip;
};

// A box's title and text as one console line.
QString one_line(const QString& title, const QString& message)
{
    return title + QStringLiteral(": ") + message.simplified();
}

// A text for a table or a line: the no-version mark when there is none.
QString or_mark(const QString& value) { return value.isEmpty() ? QString::fromUtf16(NO_VERSION) : value; }

class ConsoleRun {
public:
    ConsoleRun(const ConsoleOptions& options, const QString& lang, const PortSource& ports)
        : _options(options), _lang(lang), _ports(ports),
          _out(options.json ? OutputMode::json : (stdout_is_terminal() ? OutputMode::terminal : OutputMode::plain),
               stdout, stderr)
    {
    }

    // Runs the checks and starts the first jobs; an exit code when the run is over before it began.
    std::optional<int> begin();
    enum class Turn { again_now, again_later, over };
    // One turn of the loop: a stop, the jobs' messages for at most TURN_BUDGET_MS, the ports in --wait.
    // again_now when messages are left.
    Turn tick();
    int exit_code() const { return _exit_code; }

private:
    QString t(const char* key) const { return text(_lang, QLatin1String(key)); }
    int refuse(const Refusal& refusal);
    int refuse(const QString& name, int code, const QString& message);
    std::optional<int> check_package();
    std::optional<QStringList> chosen_ports();
    void start_board(const QString& port);
    bool drain_boards();
    bool drain(BoardRun& board, int limit);
    void show_lines(BoardRun& board, const QStringList& lines);
    void show_line(BoardRun& board, const QString& line);
    void end_board(BoardRun& board, const UiMessage& final_message);
    void write_report(const BoardRecord& record);
    QString counts() const;
    void show_progress();
    void list_for_wait();
    void summary();
    void finish();

    ConsoleOptions _options;
    QString _lang;
    const PortSource& _ports;
    ConsoleOutput _out;
    QString _tool;
    PackageRead _checked;  // the package as checked at the start
    QString _host = QSysInfo::machineHostName();
    std::optional<BoardReport> _report;
    bool _report_failed = false;  // and so no board is started any more
    bool _prefix = false;  // each line names its board
    std::vector<std::unique_ptr<BoardRun>> _boards;  // in the order they started; with --wait, those running
    PlugTracker _plugs;
    PendingPlugs _pending;
    QElapsedTimer _clock;
    qint64 _next_listing = 0;
    bool _stopping = false;
    int _passed = 0;
    int _failed = 0;
    SharedCause _failed_cause;
    int _exit_code = EXIT_OK;
};

int ConsoleRun::refuse(const QString& name, int code, const QString& message)
{
    _out.error_line(message);
    _out.object(QStringLiteral("outcome"), {},
                QJsonObject{{QStringLiteral("result"), name},
                            {QStringLiteral("exit_code"), code},
                            {QStringLiteral("cause"), QJsonValue::Null},
                            {QStringLiteral("chip"), QJsonValue::Null},
                            {QStringLiteral("message"), message}});
    return code;
}

int ConsoleRun::refuse(const Refusal& refusal)
{
    const Verdict verdict = verdict_of(refusal);
    QString message = refusal.message;
    if (refusal.problem == StartProblem::tool_missing) {
        // The window's text names the window's program; this one names itself.
        message = fill(fill(t("console_esptool_missing"), QStringLiteral("program"),
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                       QStringLiteral("path"), QDir::toNativeSeparators(_tool));
    }
    return refuse(QLatin1String(verdict.name), verdict.code, one_line(refusal.title, message));
}

// The ports to flash now: those given, every Espressif one (--all) or the best-ranked one when it
// is an Espressif one. Nothing (having said why) when there is none.
std::optional<QStringList> ConsoleRun::chosen_ports()
{
    if (!_options.ports.isEmpty())
        return _options.ports;
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    if (!records) {
        refuse(QStringLiteral("device_not_found"), EXIT_DEVICE_NOT_FOUND, t("port_lister_missing").simplified());
        return std::nullopt;
    }
    const QStringList espressif = espressif_ports(*records);
    if (!espressif.isEmpty()) {
        const QList<PortEntry> ranked = rank_ports(*records);
        // Without --all only the best-ranked port is taken, and only when it is an Espressif one.
        if (_options.all)
            return espressif;
        if (ranked.first().device == espressif.first())
            return QStringList{espressif.first()};
    }
    QStringList found;
    for (const PortEntry& entry : rank_ports(*records))
        found.append(QStringLiteral("  ") + entry.display);
    const QString list = found.isEmpty() ? t("console_no_ports") : found.join(QLatin1Char('\n'));
    refuse(QStringLiteral("device_not_found"), EXIT_DEVICE_NOT_FOUND,
           fill(t("console_no_board"), QStringLiteral("ports"), list));
    return std::nullopt;
}

std::optional<int> ConsoleRun::check_package()
{
    if (auto refusal = check_package_file(_lang, _options.package)) {
        // The window's text asks for a choice; on a command line the path that led nowhere is the news.
        const char* key =
            QFileInfo::exists(_options.package.trimmed()) ? "console_package_not_file" : "console_package_missing";
        return refuse(QLatin1String(verdict_of(*refusal).name), verdict_of(*refusal).code,
                      fill(t(key), QStringLiteral("path"), QDir::toNativeSeparators(_options.package)));
    }
    const PackageVerdict verdict = halvorn::check_package(_lang, _options.package);
    if (verdict.refusal)
        return refuse(*verdict.refusal);
    _checked = PackageRead{verdict.version, package_sha256(_options.package)};
    return std::nullopt;
}

std::optional<int> ConsoleRun::begin()
{
    _clock.start();
    _tool = esptool_path();
    // The window's checks in the window's order: the package (there, then good), the port, the tool.
    if (const std::optional<int> refused = check_package())
        return refused;
    // A production line must not flash a board it can't account for.
    if (_options.report) {
        _report.emplace(*_options.report);
        if (const std::optional<ReportProblem> problem = _report->check())
            return refuse(QStringLiteral("report_failed"), EXIT_REPORT_FAILED,
                          report_problem_text(_lang, _report->path(), *problem));
    }

    if (_options.wait) {
        // A line that can't see boards come would wait for ever.
        if (!_ports.list_ports())
            return refuse(QStringLiteral("device_not_found"), EXIT_DEVICE_NOT_FOUND,
                          t("port_lister_missing").simplified());
        if (auto refusal = check_tool(_lang, _tool))
            return refuse(*refusal);
        _prefix = true;
        _out.line({}, t("console_waiting"));
        _out.object(QStringLiteral("waiting"), {}, _checked.version);
        return std::nullopt;
    }
    const std::optional<QStringList> ports = chosen_ports();
    if (!ports)
        return EXIT_DEVICE_NOT_FOUND;
    if (auto refusal = check_before_start(_lang, _options.package, ports->value(0), _tool))
        return refuse(*refusal);
    _prefix = ports->size() > 1;
    for (const QString& port : *ports)
        start_board(port);
    return std::nullopt;
}

void ConsoleRun::start_board(const QString& port)
{
    _boards.push_back(std::make_unique<BoardRun>(port, _options.package, _lang, _tool, _checked));
    _boards.back()->start();
}

void ConsoleRun::show_line(BoardRun& board, const QString& line)
{
    board.note(line, _clock.elapsed());
    if (line.trimmed().isEmpty())
        return;
    _out.object(QStringLiteral("log"), board.port(), line);
    // On a terminal the progress line stands for the tool's own progress lines.
    if (_out.mode() == OutputMode::terminal && is_tool_progress(line))
        return;
    _out.line(_prefix ? board.port() : QString(), line);
}

void ConsoleRun::show_lines(BoardRun& board, const QStringList& lines)
{
    for (const QString& line : lines)
        show_line(board, line);
}

// Takes up to `limit` of the board's messages; true when it took that many, and more may wait.
bool ConsoleRun::drain(BoardRun& board, int limit)
{
    for (int taken = 0; taken < limit; ++taken) {
        std::optional<UiMessage> message = board.take();
        if (!message)
            return false;
        // Once a stop is under way, what the tool printed is no longer shown: the stop is honoured
        // at once, however far the console is behind the tool.
        if (_stopping && (message->kind == UiMessageKind::log || message->kind == UiMessageKind::progress)) {
            if (message->kind == UiMessageKind::log)
                board.unshown += message->text.toUtf8().size();
            continue;
        }
        // Any message but output and progress comes after a tool's run has ended: the run's last
        // line, with no line feed of its own, goes before it.
        if (message->kind != UiMessageKind::log && message->kind != UiMessageKind::progress)
            show_lines(board, board.lines.finish());
        switch (message->kind) {
        case UiMessageKind::log:
            show_lines(board, board.lines.feed(message->text));
            break;
        case UiMessageKind::progress:
            board.progress = message->number;
            _out.object(QStringLiteral("progress"), board.port(), message->number);
            break;
        case UiMessageKind::status:
            _out.object(QStringLiteral("status"), board.port(), message->text);
            _out.line(_prefix ? board.port() : QString(), message->text);
            break;
        case UiMessageKind::detected:
            _out.object(QStringLiteral("detected"), board.port(), message->text);
            _out.line(_prefix ? board.port() : QString(), fill(t("detected"), QStringLiteral("port"), message->text));
            break;
        default:
            end_board(board, *message);
            return false;
        }
    }
    return true;
}

// The running boards' messages, a slice of each in turn, until none is left or the turn's budget
// is spent; true when messages are left.
bool ConsoleRun::drain_boards()
{
    const QDeadlineTimer budget(TURN_BUDGET_MS);
    for (;;) {
        bool left = false;
        for (const auto& board : _boards) {
            if (!board->outcome())
                left = drain(*board, SLICE) || left;
        }
        if (!left)
            return false;
        if (budget.hasExpired())
            return true;
    }
}

QString ConsoleRun::counts() const
{
    return fill(fill(t("console_count"), QStringLiteral("passed"), QString::number(_passed)), QStringLiteral("failed"),
                QString::number(_failed));
}

QString result_text(const QString& lang, const BoardRun& board)
{
    return text(lang, QStringLiteral("console_result_") + QLatin1String(verdict_of(board).name));
}

// The board's line in the report; a report that can't be written stops the line: no board is
// started any more, the running ones end as they would.
void ConsoleRun::write_report(const BoardRecord& record)
{
    if (!_report)
        return;
    const std::optional<QString> error = _report->append(record);
    if (!error)
        return;
    const QString message =
        fill(fill(t("console_report_failed"), QStringLiteral("path"), QDir::toNativeSeparators(_report->path())),
             QStringLiteral("error"), *error);
    _out.error_line(message);
    _out.object(QStringLiteral("report_failed"), record.port, message);
    _report_failed = true;
    _exit_code = std::max<int>(_exit_code, EXIT_REPORT_FAILED);
}

void ConsoleRun::end_board(BoardRun& board, const UiMessage& final_message)
{
    const Outcome outcome = outcome_of(_lang, final_message);
    // Ctrl+C on a terminal reaches the tools too (they share its process group), so a tool may die of it
    // before its job is told to stop: once a stop is under way, any failing end is the stop's.
    const bool stopped = final_message.kind == UiMessageKind::error && (final_message.text == JOB_STOPPED || _stopping);
    board.finish(outcome, stopped);
    const Verdict verdict = verdict_of(board);
    const int code = verdict.code;
    (code == EXIT_OK ? _passed : _failed) += 1;
    if (code != EXIT_OK)
        _failed_cause.add(outcome);
    _exit_code = std::max(_exit_code, code);

    show_progress();  // without this board
    if (board.unshown > 0) {
        _out.line(_prefix ? board.port() : QString(),
                  fill(t("console_unshown"), QStringLiteral("size"), QString::number(board.unshown / 1000.0, 'f', 1)));
        _out.object(QStringLiteral("unshown"), board.port(), board.unshown);
    }
    BoardRecord record =
        board.record(_host, QFileInfo(_options.package).fileName(), QLatin1String(verdict.name), outcome.cause);
    // Another chip, or an esptool too old, is named by the failure when the chip check printed nothing of it.
    if (record.chip.isEmpty())
        record.chip = outcome.chip;
    if (record.esptool.isEmpty())
        record.esptool = outcome.tool_version;
    QJsonObject value = record_json(record);
    value.insert(QStringLiteral("exit_code"), code);
    value.insert(QStringLiteral("message"), outcome.message.simplified());
    _out.object(QStringLiteral("board"), board.port(), value);
    write_report(record);
    const QString seconds = QString::number(board.seconds(), 'f', 1);
    if (_options.wait) {
        const QStringList fields{result_text(_lang, board), or_mark(board.mac()), or_mark(record.version),
                                 fill(t("console_seconds"), QStringLiteral("seconds"), seconds), counts()};
        _out.line(board.port(), fields.join(QStringLiteral("  ")));
        // What went wrong and what to do, where esptool told it: the operator acts on it before the next plug.
        if (!outcome.cause.isEmpty())
            _out.line(board.port(), outcome.message.simplified());
        _out.object(QStringLiteral("count"), {},
                    QJsonObject{{QStringLiteral("passed"), _passed}, {QStringLiteral("failed"), _failed}});
    } else {
        _out.line(_prefix ? board.port() : QString(), one_line(outcome.title, outcome.message));
    }
}

void ConsoleRun::show_progress()
{
    if (_out.mode() != OutputMode::terminal)
        return;
    QList<BoardProgress> boards;
    for (const auto& board : _boards) {
        if (!board->outcome())
            boards.append({board->port(), static_cast<int>(board->progress), board->rate().bytes_per_second()});
    }
    _out.progress(fit_progress_line(boards, terminal_columns(), _lang));
}

void ConsoleRun::list_for_wait()
{
    if (_clock.elapsed() < _next_listing)
        return;
    _next_listing = _clock.elapsed() + WAIT_LISTING_MS;
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    if (!records)
        return;
    const auto busy = [this](const QString& port) {
        return std::any_of(_boards.begin(), _boards.end(),
                           [&](const auto& board) { return same_port(board->port(), port); });
    };
    const QStringList listed = espressif_ports(*records);
    for (const QString& port : _plugs.update(listed, _clock.elapsed())) {
        // The board before is still being flashed there (pulled mid-write, esptool yet to give up).
        if (_pending.add(port) && busy(port)) {
            _out.line(port, fill(t("console_plug_waits"), QStringLiteral("port"), port));
            _out.object(QStringLiteral("pending"), port, port);
        }
    }
    for (const QString& port : _pending.take_ready(busy, listed)) {
        _out.line(port, fill(t("console_plugged"), QStringLiteral("port"), port));
        _out.object(QStringLiteral("plugged"), port, port);
        start_board(port);
    }
}

void ConsoleRun::summary()
{
    if (_options.wait || _boards.size() < 2)
        return;
    QList<QStringList> rows{{t("console_column_port"), t("console_column_mac"), t("console_column_version"),
                             t("console_column_result"), t("console_column_seconds")}};
    for (const auto& board : _boards)
        rows.append({board->port(), or_mark(board->mac()), or_mark(board->firmware_version()),
                     result_text(_lang, *board), QString::number(board->seconds(), 'f', 1)});
    _out.line({}, QString());
    _out.table(rows);
}

void ConsoleRun::finish()
{
    _out.progress({});
    summary();
    if (_options.wait || _boards.size() > 1)
        _out.line({}, counts());
    // One board stopped before its end says so in its own exit code; a production line stopped is
    // its usual end, judged by the boards it flashed.
    const bool cut_short = !_options.wait &&
        std::any_of(_boards.begin(), _boards.end(), [](const auto& board) { return board->stopped(); });
    if (cut_short)
        _exit_code = EXIT_STOPPED;
    _out.object(QStringLiteral("outcome"), {},
                QJsonObject{{QStringLiteral("result"),
                             _report_failed              ? QStringLiteral("report_failed")
                                 : _exit_code == EXIT_OK ? QStringLiteral("success")
                                 : cut_short             ? QStringLiteral("stopped")
                                                         : QStringLiteral("failed")},
                            {QStringLiteral("exit_code"), _exit_code},
                            {QStringLiteral("cause"), or_null(_failed_cause.cause())},
                            {QStringLiteral("chip"), or_null(_failed_cause.chip())},
                            {QStringLiteral("passed"), _passed},
                            {QStringLiteral("failed"), _failed}});
}

ConsoleRun::Turn ConsoleRun::tick()
{
    // As process 1 of a container, or a subreaper, the tools' watchers and leftovers end as ours.
    reap_strays();
    if (stop_requested() && !_stopping) {
        _stopping = true;
        _out.progress({});
        _out.line({}, t("console_stopping"));
        for (const auto& board : _boards) {
            board->stop();
            for (const QString& line : board->lines.finish())
                board->unshown += line.toUtf8().size();
        }
    }
    const bool left = drain_boards();
    // A production line runs all day: its boards are done with once they have had their line.
    if (_options.wait)
        _boards.erase(
            std::remove_if(_boards.begin(), _boards.end(), [](const auto& board) { return board->outcome(); }),
            _boards.end());
    const bool line_on = _options.wait && !_stopping && !_report_failed;
    if (line_on)
        list_for_wait();
    const bool running =
        std::any_of(_boards.begin(), _boards.end(), [](const auto& board) { return !board->outcome(); });
    if (running || line_on) {
        show_progress();
        _out.flush();
        return left ? Turn::again_now : Turn::again_later;
    }
    finish();
    _out.flush();
    return Turn::over;
}

void print_usage_error(const UsageError& error, const QString& lang, bool json)
{
    const QString message = fill(text(lang, error.key), QStringLiteral("value"), error.value);
    ConsoleOutput out(json ? OutputMode::json : OutputMode::plain, stdout, stderr);
    out.error_line(QStringLiteral("halvorn-flash: ") + message);
    out.error_line(text(lang, QStringLiteral("usage_hint")));
    out.object(QStringLiteral("outcome"), {},
               QJsonObject{{QStringLiteral("result"), QStringLiteral("usage")},
                           {QStringLiteral("exit_code"), EXIT_USAGE},
                           {QStringLiteral("cause"), QJsonValue::Null},
                           {QStringLiteral("chip"), QJsonValue::Null},
                           {QStringLiteral("message"), message}});
}

}  // namespace

int run_console(const QStringList& arguments, const PortSource& ports)
{
    const ParsedCommandLine parsed = parse_command_line(arguments);
    const QString lang = console_language(parsed.options.lang, QLocale::system().uiLanguages());
    ConsoleOutput plain(OutputMode::plain, stdout, stderr);
    if (parsed.error) {
        print_usage_error(*parsed.error, lang, parsed.options.json);
        return EXIT_USAGE;
    }
    if (parsed.options.help) {
        plain.line(
            {},
            fill(text(lang, QStringLiteral("console_help")), QStringLiteral("version"), QLatin1String(APP_VERSION)));
        return EXIT_OK;
    }
    if (parsed.options.version) {
        plain.line({},
                   QStringLiteral("halvorn-flash %1 (%2)").arg(QLatin1String(APP_VERSION), QLatin1String(APP_TITLE)));
        return EXIT_OK;
    }
    if (parsed.options.list_ports) {
        ConsoleOutput out(parsed.options.json ? OutputMode::json : OutputMode::plain, stdout, stderr);
        return list_ports(ports, lang, out);
    }

    install_stop_handlers();
    ConsoleRun run(parsed.options, lang, ports);
    int code = EXIT_OK;
    if (const std::optional<int> early = run.begin()) {
        code = *early;
    } else {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            switch (run.tick()) {
            case ConsoleRun::Turn::again_now:
                timer.start(0);
                break;
            case ConsoleRun::Turn::again_later:
                timer.start(TICK_MS);
                break;
            case ConsoleRun::Turn::over:
                loop.exit(run.exit_code());
                break;
            }
        });
        timer.start(TICK_MS);
        code = loop.exec();
    }
    stop_done();
    return code;
}

}  // namespace halvorn
