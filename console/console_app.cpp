// SPDX-License-Identifier: MIT
#include "console/console_app.h"

#include "console/board_log.h"
#include "console/board_report.h"
#include "console/board_run.h"
#include "console/console_printer.h"
#include "console/options.h"
#include "console/port_list.h"
#include "console/production_line.h"
#include "console/progress_line.h"
#include "console/record_uri.h"
#include "console/run_tally.h"
#ifdef HALVORN_HAS_LIBPQ
#include "console/shared_record.h"
#endif
#include "console/stop_signal.h"
#include "core/child_reaper.h"
#include "core/constants.h"
#include "core/flash_checks.h"
#include "core/package_file.h"
#include "core/tool_location.h"
#include "ports/port_name.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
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

// The conductor of one run: the checks before it, the boards' jobs and their messages, the report,
// and with --wait the production line. What it says goes through the printer, what it comes to
// into the tally.
class ConsoleRun {
public:
    ConsoleRun(const ConsoleOptions& options, const QString& lang, const PortSource& ports)
        : _options(options), _lang(lang), _ports(ports),
          _print(options.json ? OutputMode::json : (stdout_is_terminal() ? OutputMode::terminal : OutputMode::plain),
                 lang)
    {
    }

    // Runs the checks and starts the first jobs; an exit code when the run is over before it began.
    std::optional<int> begin();
    enum class Turn { again_now, again_later, over };
    // One turn of the loop: a stop, the jobs' messages for at most TURN_BUDGET_MS, the ports in --wait.
    // again_now when messages are left.
    Turn tick();
    int exit_code() const { return _tally.exit_code(); }

private:
    QString t(const char* key) const { return text(_lang, QLatin1String(key)); }
    std::optional<int> check_package();
    std::optional<QStringList> chosen_ports();
    std::optional<QString> seat_of(const QString& port) const;
    void start_board(const QString& port);
    bool drain_boards();
    void end_board(BoardRun& board, const UiMessage& final_message);
    std::optional<int> check_record();
    std::optional<int> check_shared_record();
    void write_report(const BoardRecord& record);
    void follow_record();
    void report_failed(const QString& port, const QString& path, const QString& error);
    void show_progress();
    void follow_line();
    void finish();

    ConsoleOptions _options;
    QString _lang;
    const PortSource& _ports;
    ConsolePrinter _print;
    QString _tool;
    std::shared_ptr<const PackageBytes> _package;  // read at the start, for every board
    PackageRead _checked;  // what the start found in it
    QList<PortRecord> _listed;  // the latest listing of the ports, for the boards' seats
    QString _host = QSysInfo::machineHostName();
    std::optional<BoardReport> _report;
#ifdef HALVORN_HAS_LIBPQ
    std::unique_ptr<SharedRecord> _shared;
    bool _behind_said = false;
#endif
    std::vector<std::unique_ptr<BoardRun>> _boards;  // in the order they started; with --wait, those running
    ProductionLine _line;
    QElapsedTimer _clock;
    bool _stopping = false;
    RunTally _tally;
};

// The ports to flash now: those given, every Espressif one (--all) or the best-ranked one when it
// is an Espressif one. Nothing (having said why) when there is none.
std::optional<QStringList> ConsoleRun::chosen_ports()
{
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    _listed = records.value_or(QList<PortRecord>());
    if (!_options.ports.isEmpty())
        return _options.ports;  // a board's seat is looked up, if the ports can be listed
    const QString refused = !records ? t("port_lister_missing").simplified() : QString();
    const PortChoice choice = records ? choose_ports(*records, _options.all, _lang) : PortChoice{{}, refused};
    if (choice.ports.isEmpty())
        _print.refusal(Result::device_not_found, choice.refusal);
    return choice.ports.isEmpty() ? std::nullopt : std::optional<QStringList>(choice.ports);
}

std::optional<int> ConsoleRun::check_package()
{
    if (auto refusal = check_package_file(_lang, _options.package)) {
        // The window's text asks for a choice; on a command line the path that led nowhere is the news.
        const char* key = QFileInfo::exists(_options.package) ? "console_package_not_file" : "console_package_missing";
        return _print.refusal(verdict_of(*refusal),
                              fill(t(key), QStringLiteral("path"), QDir::toNativeSeparators(_options.package)));
    }
    // Read once, here: every board of the run, a production line's all day, is flashed from these
    // bytes and recorded with their hash. A package replaced on disk is taken up by the next start.
    LoadedPackage loaded = load_package(_options.package);
    const PackageVerdict verdict = package_verdict(_lang, loaded.reading, _options.package);
    if (verdict.refusal)
        return _print.refusal(*verdict.refusal, _tool);
    _package = std::move(loaded.bytes);
    _checked = PackageRead{verdict.version, _package->sha256};
    return std::nullopt;
}

// A production line must not flash a board it can't account for: the report, the shared record
// and the boards' logs are made sure of before the first board.
std::optional<int> ConsoleRun::check_record()
{
    if (_options.log_dir) {
        if (const std::optional<QString> error = BoardLog::check_dir(*_options.log_dir))
            return _print.refusal(Result::report_failed,
                                  fill(fill(t("console_log_dir_unusable"), QStringLiteral("path"),
                                            QDir::toNativeSeparators(*_options.log_dir)),
                                       QStringLiteral("error"), *error));
    }
    if (!_options.report)
        return std::nullopt;
    if (is_database_uri(*_options.report))
        return check_shared_record();
    _report.emplace(*_options.report);
    if (const std::optional<ReportProblem> problem = _report->check())
        return _print.refusal(Result::report_failed, report_problem_text(_lang, _report->path(), *problem));
    return std::nullopt;
}

std::optional<int> ConsoleRun::check_shared_record()
{
    const QString uri = masked_uri(*_options.report);
#ifdef HALVORN_HAS_LIBPQ
    const QString station = _options.station.value_or(_host);
    const QString spool = _options.spool.value_or(default_spool_path(*_options.report, station));
    _shared = std::make_unique<SharedRecord>(*_options.report, station, spool);
    const std::optional<PgRecord::Problem> problem = _shared->begin();
    if (!problem)
        return std::nullopt;
    _shared.reset();
    QString message;
    switch (problem->kind) {
    case PgRecord::Problem::bad_uri:
        message = t("console_record_bad_uri");
        break;
    case PgRecord::Problem::other_version:
        message = fill(fill(t("console_record_other_version"), QStringLiteral("version"), problem->error),
                       QStringLiteral("wanted"), QString::number(PgRecord::SCHEMA_VERSION));
        message = fill(message, QStringLiteral("table"), QLatin1String(PgRecord::TABLE));
        break;
    case PgRecord::Problem::unreachable:
    case PgRecord::Problem::refused:
        message = t("console_record_unusable");
        break;
    }
    message = fill(fill(message, QStringLiteral("uri"), uri), QStringLiteral("error"),
                   without_password(problem->error, *_options.report));
    return _print.refusal(Result::report_failed, message);
#else
    return _print.refusal(Result::report_failed, fill(t("console_record_no_database"), QStringLiteral("uri"), uri));
#endif
}

// What the shared record's writer came to since the last turn: behind, or caught up.
void ConsoleRun::follow_record()
{
#ifdef HALVORN_HAS_LIBPQ
    if (!_shared)
        return;
    const SharedRecord::State state = _shared->state();
    if (state.behind && !_behind_said) {
        _behind_said = true;
        _print.record_news(QStringLiteral("record_behind"),
                           fill(fill(fill(t("console_record_behind"), QStringLiteral("error"),
                                          without_password(state.error, *_options.report)),
                                     QStringLiteral("path"), QDir::toNativeSeparators(_shared->spool_path())),
                                QStringLiteral("count"), QString::number(state.waiting)));
    } else if (_behind_said && !state.behind && state.waiting == 0) {
        _behind_said = false;
        _print.record_news(QStringLiteral("record_caught_up"), t("console_record_caught_up"));
    }
#endif
}

std::optional<int> ConsoleRun::begin()
{
    _clock.start();
    _tool = esptool_path();
    // The window's checks in the window's order: the package (there, then good), the port, the tool.
    if (const std::optional<int> refused = check_package())
        return refused;
    if (const std::optional<int> refused = check_record())
        return refused;

    if (_options.wait) {
        // A line that can't see boards come would wait for ever.
        if (!_ports.list_ports())
            return _print.refusal(Result::device_not_found, t("port_lister_missing").simplified());
        if (auto refusal = check_tool(_lang, _tool))
            return _print.refusal(*refusal, _tool);
        _print.name_boards();
        _print.waiting(_checked.version);
        return std::nullopt;
    }
    const std::optional<QStringList> ports = chosen_ports();
    if (!ports)
        return result_exit_code(Result::device_not_found);
    if (auto refusal = check_before_start(_lang, _options.package, ports->value(0), _tool))
        return _print.refusal(*refusal, _tool);
    if (ports->size() > 1)
        _print.name_boards();
    for (const QString& port : *ports)
        start_board(port);
    return std::nullopt;
}

std::optional<QString> ConsoleRun::seat_of(const QString& port) const
{
    const auto found = std::find_if(_listed.begin(), _listed.end(),
                                    [&](const PortRecord& record) { return same_port(record.device, port); });
    return found != _listed.end() ? found->seat : std::nullopt;
}

void ConsoleRun::start_board(const QString& port)
{
    _boards.push_back(
        std::make_unique<BoardRun>(port, _options.package, _lang, _tool, _checked, _package, seat_of(port)));
    if (_options.log_dir)
        _boards.back()->log_to(*_options.log_dir);
    _boards.back()->start();
}

// The running boards' messages, a slice of each in turn, until none is left or the turn's budget
// is spent; true when messages are left.
bool ConsoleRun::drain_boards()
{
    const QDeadlineTimer budget(TURN_BUDGET_MS);
    for (;;) {
        bool left = false;
        for (const auto& board : _boards) {
            if (board->end())
                continue;
            const BoardRun::Taken taken = board->take_messages(SLICE, _print, _clock.elapsed());
            if (const std::optional<QString> error = board->log_failure())
                _print.log_failed(board->port(),
                                  fill(fill(t("console_log_failed"), QStringLiteral("path"),
                                            QDir::toNativeSeparators(*_options.log_dir)),
                                       QStringLiteral("error"), *error));
            if (taken.final_message)
                end_board(*board, *taken.final_message);
            left = taken.more || left;
        }
        if (!left)
            return false;
        if (budget.hasExpired())
            return true;
    }
}

// The board's line in the report; a report that can't be written stops the line: no board is
// started any more, the running ones end as they would.
void ConsoleRun::write_report(const BoardRecord& record)
{
#ifdef HALVORN_HAS_LIBPQ
    if (_shared) {
        if (const std::optional<QString> error = _shared->add(record))
            report_failed(record.port, _shared->spool_path(), *error);
        return;
    }
#endif
    if (!_report)
        return;
    if (const std::optional<QString> error = _report->append(record))
        report_failed(record.port, _report->path(), *error);
}

void ConsoleRun::report_failed(const QString& port, const QString& path, const QString& error)
{
    _print.report_failed(port,
                         fill(fill(t("console_report_failed"), QStringLiteral("path"), QDir::toNativeSeparators(path)),
                              QStringLiteral("error"), error));
    _tally.report_failed();
}

void ConsoleRun::end_board(BoardRun& board, const UiMessage& final_message)
{
    // The tools have a process group of their own (on Windows a hidden console of their own), so
    // Ctrl+C on a terminal reaches this program alone. A stop may still reach a tool first: a
    // service manager stopping the station signals every process of it (systemd: the whole
    // cgroup), and a tool may end of that before its job is told to stop. So once a stop is under
    // way, any failing end is the stop's.
    const bool stopped =
        final_message.kind == UiMessageKind::stopped || (final_message.kind == UiMessageKind::error && _stopping);
    const BoardEnd& end = board.finish(final_message, outcome_of(_lang, final_message), stopped, _host,
                                       QFileInfo(_options.package).fileName());
    _tally.add(end.verdict, end.outcome);
    show_progress();  // without this board
    if (board.unshown() > 0)
        _print.unshown(board.port(), board.unshown());
    _print.board_object(end);
    write_report(end.record);
    _print.board_line(end, _tally, _options.wait);
}

void ConsoleRun::show_progress()
{
    if (_print.mode() != OutputMode::terminal)
        return;
    QList<BoardProgress> boards;
    for (const auto& board : _boards) {
        if (!board->end())
            boards.append({board->port(), static_cast<int>(board->progress()), board->rate().bytes_per_second()});
    }
    _print.output().progress(fit_progress_line(boards, terminal_columns(), _lang));
}

void ConsoleRun::follow_line()
{
    if (!_line.listing_due(_clock.elapsed()))
        return;
    const auto busy = [this](const QString& port) {
        return std::any_of(_boards.begin(), _boards.end(),
                           [&](const auto& board) { return same_port(board->port(), port); });
    };
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    if (records)
        _listed = *records;
    const ProductionLine::Plugs plugs = _line.update(records, _clock.elapsed(), busy);
    for (const QString& port : plugs.waiting)
        _print.plug_waits(port);
    for (const QString& port : plugs.ready) {
        _print.plugged(port);
        start_board(port);
    }
}

void ConsoleRun::finish()
{
    _print.output().progress({});
#ifdef HALVORN_HAS_LIBPQ
    // The station's last word on its record: what is still in the spool waits for the next run.
    if (_shared) {
        if (const qsizetype left = _shared->finish(); left > 0) {
            _print.record_news(QStringLiteral("record_left"),
                               fill(fill(t("console_record_left"), QStringLiteral("path"),
                                         QDir::toNativeSeparators(_shared->spool_path())),
                                    QStringLiteral("count"), QString::number(left)));
            _tally.report_failed();
        } else {
            follow_record();
        }
    }
#endif
    if (!_options.wait && _boards.size() >= 2) {
        QList<BoardEnd> ends;
        for (const auto& board : _boards)
            ends.append(*board->end());
        _print.summary(ends);
    }
    // One board stopped before its end says so in its own exit code; a production line stopped is
    // its usual end, judged by the boards it flashed.
    if (!_options.wait &&
        std::any_of(_boards.begin(), _boards.end(), [](const auto& board) { return board->end()->stopped; }))
        _tally.cut_short();
    _print.run_end(_tally, _options.wait || _boards.size() > 1);
}

ConsoleRun::Turn ConsoleRun::tick()
{
    // As process 1 of a container, or a subreaper, the tools' watchers and leftovers end as ours.
    reap_strays();
    if (stop_requested() && !_stopping) {
        _stopping = true;
        _print.stopping();
        for (const auto& board : _boards)
            board->stop();
    }
    const bool left = drain_boards();
    follow_record();
    // A production line runs all day: its boards are done with once they have had their line.
    if (_options.wait)
        _boards.erase(std::remove_if(_boards.begin(), _boards.end(), [](const auto& board) { return board->end(); }),
                      _boards.end());
    const bool line_on = _options.wait && !_stopping && !_tally.has_report_failed();
    if (line_on)
        follow_line();
    const bool running = std::any_of(_boards.begin(), _boards.end(), [](const auto& board) { return !board->end(); });
    if (running || line_on) {
        show_progress();
        _print.flush();
        return left ? Turn::again_now : Turn::again_later;
    }
    finish();
    _print.flush();
    return Turn::over;
}

}  // namespace

int run_console(const QStringList& arguments, const PortSource& ports)
{
    const ParsedCommandLine parsed = parse_command_line(arguments);
    const QString lang = console_language(parsed.options.lang, QLocale::system().uiLanguages());
    ConsoleOutput plain(OutputMode::plain, stdout, stderr);
    if (parsed.error) {
        ConsolePrinter::usage_error(*parsed.error, lang, parsed.options.json);
        return result_exit_code(Result::usage);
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
