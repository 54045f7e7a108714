// SPDX-License-Identifier: MIT
#include "console/options.h"

#include "ports/network_port.h"
#include "ports/port_name.h"
#include "texts/catalogue.h"

namespace halvorn {
namespace {

bool takes_value(const QString& name)
{
    // Only these six options take a value; every other option is a flag.
    return name == QLatin1String("--port") || name == QLatin1String("--lang") || name == QLatin1String("--report") ||
        name == QLatin1String("--station") || name == QLatin1String("--log-dir") || name == QLatin1String("--spool");
}

// An option rather than a value: "--json" after "--port" is not the port. "-" alone is a name.
bool looks_like_option(const QString& argument) { return argument.size() > 1 && argument.startsWith(QLatin1Char('-')); }

// What a script asked for is told in its form even when the line has a fault: --json anywhere
// before "--".
bool asks_for_json(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // After "--" every argument is a package name, so a "--json" there is not a request for
        // JSON.
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--json"))
            return true;
    }
    return false;
}

// Everything the options say together, once each has been read.
std::optional<UsageError> check_together(const ConsoleOptions& options, int packages)
{
    // These three need no package, so they skip every check below, including the package count.
    if (options.help || options.version || options.list_ports)
        return std::nullopt;
    // Each non-option argument overwrites `package`, so the count is what catches both a missing
    // package and a second one.
    if (packages != 1)
        return UsageError{QStringLiteral("usage_package"), {}};
    if (options.all && !options.ports.isEmpty())
        return UsageError{QStringLiteral("usage_all_and_port"), {}};
    if (options.wait && !options.ports.isEmpty())
        return UsageError{QStringLiteral("usage_wait_and_port"), {}};
    return std::nullopt;
}

// Stops at the first fault and returns it with the options read up to that point; anything after
// the fault is never read.
ParsedCommandLine parse_arguments(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    ConsoleOptions& options = parsed.options;
    int packages = 0;
    bool options_ended = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a name, not an option.
        if (options_ended || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.package = argument;
            ++packages;
            continue;
        }
        if (argument == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('='));
            equals > 0 && argument.startsWith(QLatin1String("--"))) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (takes_value(name) && !value) {
            // "--port --json" fails here naming "--port"; a lone "-" does not look like an option,
            // so it can be taken as a value.
            if (i + 1 >= arguments.size() || looks_like_option(arguments[i + 1])) {
                parsed.error = UsageError{QStringLiteral("usage_needs_value"), name};
                return parsed;
            }
            value = arguments[++i];
        }
        // A flag given a value, such as "--json=1", is reported as unknown, quoting the whole
        // argument.
        if (!takes_value(name) && value) {
            parsed.error = UsageError{QStringLiteral("usage_unknown_option"), argument};
            return parsed;
        }
        if (name == QLatin1String("--port")) {
            const QString port = value->trimmed();
            // The trimmed port is rejected when empty, when it looks like an option (as
            // "--port=-x"), or when it has a network port's form but fails its check.
            if (port.isEmpty() || looks_like_option(port) || (is_network_port(port) && !valid_network_port(port))) {
                parsed.error = UsageError{QStringLiteral("usage_bad_port"), *value};
                return parsed;
            }
            if (!contains_port(options.ports, port))  // one board under two names gets one job
                options.ports.append(port);
        } else if (name == QLatin1String("--lang")) {
            // The match is exact and case-sensitive: only the catalogue's two language codes pass.
            if (*value != LANG_RU && *value != LANG_EN) {
                parsed.error = UsageError{QStringLiteral("usage_bad_lang"), *value};
                return parsed;
            }
            options.lang = *value;
        } else if (name == QLatin1String("--report")) {
            // The report value is checked trimmed but stored as given; a later --report replaces
            // an earlier one.
            if (value->trimmed().isEmpty() || looks_like_option(*value)) {
                parsed.error = UsageError{QStringLiteral("usage_bad_report"), *value};
                return parsed;
            }
            options.report = *value;
        } else if (name == QLatin1String("--station") || name == QLatin1String("--log-dir") ||
                   name == QLatin1String("--spool")) {
            // A value of only spaces counts as missing; the stored value keeps its spaces.
            if (value->trimmed().isEmpty()) {
                parsed.error = UsageError{QStringLiteral("usage_needs_value"), name};
                return parsed;
            }
            // Picks which optional to set; given twice, the last value wins.
            std::optional<QString>& field = name == QLatin1String("--station") ? options.station
                : name == QLatin1String("--log-dir")                           ? options.log_dir
                                                                               : options.spool;
            field = *value;
        } else if (name == QLatin1String("--list-ports")) {
            options.list_ports = true;
        } else if (name == QLatin1String("--all")) {
            options.all = true;
        } else if (name == QLatin1String("--wait")) {
            options.wait = true;
        } else if (name == QLatin1String("--json")) {
            options.json = true;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            options.help = true;
        } else if (name == QLatin1String("--version")) {
            options.version = true;
        } else {
            // Any other "-" or "--" argument, "-h" aside, is unknown.
            parsed.error = UsageError{QStringLiteral("usage_unknown_option"), argument};
            return parsed;
        }
    }
    // The combined checks run only when every argument parsed without a fault.
    parsed.error = check_together(options, packages);
    return parsed;
}

}  // namespace

ParsedCommandLine parse_command_line(const QStringList& arguments)
{
    ParsedCommandLine parsed = parse_arguments(arguments);
    // A fault stops parsing, so a --json after the faulty argument was never read; the rescan
    // finds it. Without a fault, options.json is already right.
    parsed.options.json = parsed.options.json || (parsed.error && asks_for_json(arguments));
    return parsed;
}

QString console_language(const std::optional<QString>& flag, const QStringList& ui_languages)
{
    // An explicit --lang always wins, even over the system language.
    if (flag)
        return *flag;
    // Only the first system language counts: "ru-RU" or "RU" gives Russian, "en-US" before "ru-RU"
    // gives English, and an empty list gives English.
    if (!ui_languages.isEmpty() && ui_languages.first().startsWith(QLatin1String("ru"), Qt::CaseInsensitive))
        return LANG_RU;
    return LANG_EN;
}

}  // namespace halvorn
