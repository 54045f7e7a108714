// SPDX-License-Identifier: MIT
// The console program's command line: halvorn-flash [options] PACKAGE.zip.
#pragma once

#include "core/exit_codes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace halvorn {

struct ConsoleOptions {
    QStringList ports;  // as given, each once, in the order given
    bool all = false;
    bool wait = false;
    bool json = false;
    bool list_ports = false;
    std::optional<QString> report;  // the file or the PostgreSQL URI --report names
    std::optional<QString> station;  // --station: the name the shared record knows this computer by
    std::optional<QString> log_dir;  // --log-dir: one log file per board there
    std::optional<QString> spool;  // --spool: where rows wait that the database has not taken yet
    bool help = false;
    bool version = false;
    std::optional<QString> lang;  // "ru" or "en" when given
    QString package;
};

// A wrong command line: the catalogue key of its text and the value for its {value}.
struct UsageError {
    QString key;
    QString value;
};

struct ParsedCommandLine {
    ConsoleOptions options;
    std::optional<UsageError> error;
};

// `arguments` without the program's own name. Options may come before or after the package, as
// "--port X" or "--port=X"; "--" ends the options. An option's value never begins with "-": such an
// argument is an option, and the value is missing. A line with a fault still says whether it asked
// for --json, wherever that stands.
ParsedCommandLine parse_command_line(const QStringList& arguments);

// --lang when given, else Russian when the system's first user-interface language is Russian,
// else English.
QString console_language(const std::optional<QString>& flag, const QStringList& ui_languages);

}  // namespace halvorn
