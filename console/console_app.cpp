#include "console/console_app.h"

#include "console/board_run.h"
#include "console/console_output.h"
#include "console/options.h"
#include "console/stop_signal.h"
#include "core/child_reaper.h"
#include "core/constants.h"
#include "core/flash_checks.h"
#include "core/tool_location.h"
#include "ports/network_port.h"
#include "ports/plug_tracker.h"
#include "ports/port_name.h"
#include "ports/port_source.h"
#include "texts/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace halvorn {
namespace {

constexpr int TICK_MS = 40;

// How a board's end or a refusal reads to a script: its name in JSON and its exit code.
struct Verdict {
    const char* name;
    int code;
};

Verdict verdict_of(const BoardRun& board)
{
    if (board.stopped())
        return {"stopped", EXIT_FLASH_ERROR};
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

// A box's title and text as one console line.
QString one_line(const QString& title, const QString& message)
{
    return title + QStringLiteral(": ") + message.simplified();
}

// Espressif's own boards and those named as ESP32 ones: the ports the chooser marks with ★.
bool is_espressif(const PortRecord& port) { return _port_priority(port).first <= 1; }

QStringList espressif_ports(const QList<PortRecord>& records)
{
    QList<PortRecord> espressif;
    std::copy_if(records.begin(), records.end(), std::back_inserter(espressif), is_espressif);
    QStringList devices;
    for (const PortEntry& entry : rank_ports(espressif))
        devices.append(entry.device);
    return devices;
}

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
    // One turn of the loop: the jobs' messages, the ports in --wait, a stop. True once all is over.
    bool tick();
    int exit_code() const { return _exit_code; }

private:
    QString t(const char* key) const { return text(_lang, QLatin1String(key)); }
    int refuse(const Refusal& refusal);
    int refuse(const QString& name, int code, const QString& message);
    std::optional<QStringList> chosen_ports();
    void start_board(const QString& port);
    void drain(BoardRun& board);
    void show_line(BoardRun& board, const QString& line);
    void end_board(BoardRun& board, const UiMessage& final_message);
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
    QString _version;
    bool _prefix = false;  // each line names its board
    std::vector<std::unique_ptr<BoardRun>> _boards;  // in the order they started; with --wait, those running
    PlugTracker _plugs;
    QElapsedTimer _clock;
    qint64 _next_listing = 0;
    bool _stopping = false;
    int _passed = 0;
    int _failed = 0;
    int _exit_code = EXIT_OK;
};

int ConsoleRun::refuse(const QString& name, int code, const QString& message)
{
    _out.error_line(message);
    _out.object(QStringLiteral("outcome"), {},
                QJsonObject{{QStringLiteral("result"), name},
                            {QStringLiteral("exit_code"), code},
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

std::optional<int> ConsoleRun::begin()
{
    _clock.start();
    _tool = esptool_path();
    // The window's checks in the window's order: the package (there, then good), the port, the tool.
    if (auto refusal = check_package_file(_lang, _options.package)) {
        // The window's text asks for a choice; on a command line the path that led nowhere says more.
        refusal->message += QLatin1Char(' ') + fill(t("console_file"), QStringLiteral("path"), _options.package);
        return refuse(*refusal);
    }
    const PackageVerdict verdict = check_package(_lang, _options.package);
    if (verdict.refusal)
        return refuse(*verdict.refusal);
    _version = verdict.version;

    if (_options.wait) {
        // A line that can't see boards come would wait for ever.
        if (!_ports.list_ports())
            return refuse(QStringLiteral("device_not_found"), EXIT_DEVICE_NOT_FOUND,
                          t("port_lister_missing").simplified());
        if (auto refusal = check_tool(_lang, _tool))
            return refuse(*refusal);
        _prefix = true;
        _out.line({}, t("console_waiting"));
        _out.object(QStringLiteral("waiting"), {}, _version);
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
    _boards.push_back(std::make_unique<BoardRun>(port, _options.package, _lang, _tool));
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

void ConsoleRun::drain(BoardRun& board)
{
    while (std::optional<UiMessage> message = board.take()) {
        switch (message->kind) {
        case UiMessageKind::log:
            for (const QString& line : board.lines.feed(message->text))
                show_line(board, line);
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
            for (const QString& line : board.lines.finish())
                show_line(board, line);
            end_board(board, *message);
            return;
        }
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
    _exit_code = std::max(_exit_code, code);

    show_progress();  // without this board
    const QString seconds = QString::number(board.seconds(), 'f', 1);
    _out.object(QStringLiteral("board"), board.port(),
                QJsonObject{{QStringLiteral("result"), QLatin1String(verdict.name)},
                            {QStringLiteral("exit_code"), code},
                            {QStringLiteral("mac"), board.mac()},
                            {QStringLiteral("version"), _version},
                            {QStringLiteral("seconds"), board.seconds()},
                            {QStringLiteral("message"), outcome.message.simplified()}});
    if (_options.wait) {
        const QStringList fields{result_text(_lang, board),
                                 board.mac().isEmpty() ? QString::fromUtf16(NO_VERSION) : board.mac(), _version,
                                 fill(t("console_seconds"), QStringLiteral("seconds"), seconds), counts()};
        _out.line(board.port(), fields.join(QStringLiteral("  ")));
        _out.object(QStringLiteral("count"), {},
                    QJsonObject{{QStringLiteral("passed"), _passed}, {QStringLiteral("failed"), _failed}});
    } else {
        _out.line(_prefix ? board.port() : QString(), one_line(outcome.title, outcome.message));
    }
}

void ConsoleRun::show_progress()
{
    QStringList parts;
    for (const auto& board : _boards) {
        if (board->outcome())
            continue;
        QString part = QStringLiteral("%1 %2%").arg(board->port()).arg(static_cast<int>(board->progress));
        if (const auto rate = board->rate().bytes_per_second())
            part += QLatin1Char(' ') +
                fill(t("console_rate"), QStringLiteral("rate"), QString::number(*rate / 1000.0, 'f', 1));
        parts.append(part);
    }
    _out.progress(parts.join(QStringLiteral(" | ")));
}

void ConsoleRun::list_for_wait()
{
    if (_clock.elapsed() < _next_listing)
        return;
    _next_listing = _clock.elapsed() + WAIT_LISTING_MS;
    const std::optional<QList<PortRecord>> records = _ports.list_ports();
    if (!records)
        return;
    for (const QString& port : _plugs.update(espressif_ports(*records), _clock.elapsed())) {
        const bool running = std::any_of(_boards.begin(), _boards.end(),
                                         [&](const auto& board) { return same_port(board->port(), port); });
        if (running)
            continue;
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
        rows.append({board->port(), board->mac().isEmpty() ? QString::fromUtf16(NO_VERSION) : board->mac(), _version,
                     result_text(_lang, *board), QString::number(board->seconds(), 'f', 1)});
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    _out.line({}, QString());
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i)
            cells.append(i + 1 < row.size() ? row[i].leftJustified(widths[i]) : row[i]);
        _out.line({}, cells.join(QStringLiteral("  ")));
    }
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
                             _exit_code == EXIT_OK ? QStringLiteral("success")
                                 : cut_short       ? QStringLiteral("stopped")
                                                   : QStringLiteral("failed")},
                            {QStringLiteral("exit_code"), _exit_code},
                            {QStringLiteral("passed"), _passed},
                            {QStringLiteral("failed"), _failed}});
}

bool ConsoleRun::tick()
{
    // As process 1 of a container, or a subreaper, the tools' watchers and leftovers end as ours.
    reap_strays();
    if (stop_requested() && !_stopping) {
        _stopping = true;
        _out.progress({});
        _out.line({}, t("console_stopping"));
        for (const auto& board : _boards)
            board->stop();
    }
    for (const auto& board : _boards) {
        if (!board->outcome())
            drain(*board);
    }
    // A production line runs all day: its boards are done with once they have had their line.
    if (_options.wait)
        _boards.erase(
            std::remove_if(_boards.begin(), _boards.end(), [](const auto& board) { return board->outcome(); }),
            _boards.end());
    if (_options.wait && !_stopping)
        list_for_wait();
    const bool running =
        std::any_of(_boards.begin(), _boards.end(), [](const auto& board) { return !board->outcome(); });
    if (running || (_options.wait && !_stopping)) {
        show_progress();
        return false;
    }
    finish();
    return true;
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

    install_stop_handlers();
    ConsoleRun run(parsed.options, lang, ports);
    int code = EXIT_OK;
    if (const std::optional<int> early = run.begin()) {
        code = *early;
    } else {
        QEventLoop loop;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (run.tick())
                loop.exit(run.exit_code());
        });
        timer.start(TICK_MS);
        code = loop.exec();
    }
    stop_done();
    return code;
}

}  // namespace halvorn
