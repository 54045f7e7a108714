// SPDX-License-Identifier: MIT
// What is checked before a flash and what a job's end means, for every front end alike: the window
// shows a refusal or an outcome in a box, the console program as a line and an exit code.
#pragma once

#include "core/package_rules.h"
#include "core/ui_message.h"
#include "core/unpack_images.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace halvorn {

struct PackageBytes;

// How a refusal or an outcome is shown: as a warning, an error or an information.
enum class Severity { warning, error, information };

// Why a flash can't start, in the order the checks run.
enum class StartProblem { zip_missing, bad_package, port_missing, tool_missing };

struct Refusal {
    StartProblem problem;
    Severity severity;
    QString title;  // in the caller's language
    QString message;
};

// The package at `path` opens, holds each of the four images once, and each ends within the board's
// largest flash. Its refusal (bad_package) names the archive's fault, the duplicated, the missing or
// the oversized images, in that order of checks.
struct PackageVerdict {
    std::optional<Refusal> refusal;
    QString version;  // the firmware's version label when the package is good, else empty
};
PackageVerdict check_package(const QString& lang, const QString& path);

// check_package in two steps, so that the reading can run off the window's thread and the verdict be
// told in the language of the moment it is shown: what reading the package found, and what it means.
struct PackageReading {
    std::optional<QString> failure;  // why the archive could not be read, as its reader says it
    ZipFault fault = ZipFault::other;  // and what kind of fault that was
    PackageCheck check;
    QList<ImagePastFlash> past_flash;
};
// Reads only what the archive's directory needs from the file: choosing a large package is quick.
PackageReading read_package(const QString& path);
// The package read once, whole (see read_package_bytes), and its reading taken from those bytes:
// what the console flashes every board of a run from. `bytes` is unset when the file could not be read.
struct LoadedPackage {
    std::shared_ptr<const PackageBytes> bytes;
    PackageReading reading;
};
LoadedPackage load_package(const QString& path);
PackageVerdict package_verdict(const QString& lang, const PackageReading& reading, const QString& path);

// The three checks the window runs when the flash button is pressed, each alone; nothing when it passes.
std::optional<Refusal> check_package_file(const QString& lang, const QString& zip);  // a file is there
std::optional<Refusal> check_port(const QString& lang, const QString& port);  // a port is named
std::optional<Refusal> check_tool(const QString& lang, const QString& tool);  // the tool is there

// The three in the window's order: the package file, the port, the tool. Nothing when the flash may
// start.
std::optional<Refusal> check_before_start(const QString& lang, const QString& zip, const QString& port,
                                          const QString& tool);

enum class OutcomeKind { success, device_not_found, flash_error };

// What a stopped job's outcome says, in either language, as the job's own failure texts do.
inline const QString JOB_STOPPED = QStringLiteral("The flash job was stopped.");

struct Outcome {
    OutcomeKind kind;
    Severity severity;
    QString title;
    QString message;
    FailureCause cause;  // why it failed, when esptool's output told it
    QString chip;  // wrong_chip: the chip that answered, as esptool names it ("ESP32"); else empty
    QString tool_version;  // tool_too_old: the version esptool gave ("4.12.0"), when it gave one
};

// What the job's final message (device_error, success or error) means for the user. A failure
// whose cause esptool's output told has the cause's own text, with what to do, in the box of its
// kind (tool_too_old in one of its own: no device is at fault); without a cause, and for a board
// that does not answer (no_answer), the texts are the plain "not detected" and the error's own text.
Outcome outcome_of(const QString& lang, const UiMessage& final_message);

}  // namespace halvorn
