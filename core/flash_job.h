// SPDX-License-Identifier: MIT
// The flash job: esptool's chip check, the images unpacked into a private temporary directory,
// esptool's write, all reported as UiMessages. Runs on its own thread and never touches widgets.
#pragma once

#include "core/board.h"
#include "core/ui_message.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>

namespace halvorn {

struct PackageBytes;

// What a job read of its package: the firmware's version label and the SHA-256 of the bytes it
// unpacked its images from.
struct PackageRead {
    QString version;
    QString sha256;  // lower-case hexadecimal; empty until the job has read the package
};

struct FlashRequest {
    QString port;  // device name, e.g. COM5
    QString zip_path;  // the package chosen in the window
    QString lang;  // language of the status texts, fixed for the job's life
    QString tool;  // full path of esptool, normally esptool_path()
    // When set and it turns true, the job ends the running tool, starts no other and gives up.
    const std::atomic<bool>* stop = nullptr;
    // When set, the job records there what it unpacked its images from, before its next message: the
    // hash is of the very bytes the images came from.
    PackageRead* read = nullptr;
    // The package's bytes as the front end read them once for all its boards; unset, the job reads
    // `zip_path` itself, once.
    std::shared_ptr<const PackageBytes> package = nullptr;
};

// What a run or the job throws once its stop flag is set; the job ends with a "stopped" message.
struct JobStopped { };

enum class ToolPhase { check, flash };

QStringList chip_check_args(const QString& port);
// `images` are the four image files in role order.
QStringList write_args(const QString& port, const std::array<QString, IMAGE_COUNT>& images);

inline const QString CONTENTS_CHANGED = QStringLiteral("Firmware ZIP contents changed or are invalid.");

// Runs `tool` with `args`, streaming its output to `queue` as "log" chunks (and, in the flash
// phase, "progress"), and returns its exit code. Throws std::runtime_error when the tool can't be
// started or does not end normally, and, once `stop` turns true, ends the tool and throws JobStopped.
// With `failure`, a run that ends with another code than 0 sets it to what the tool's output says
// went wrong; with `facts`, what the output tells of the board and the tool goes there as it comes.
int _run_esptool(const QString& tool, const QStringList& args, ToolPhase phase, UiQueue& queue,
                 const std::atomic<bool>* stop = nullptr, ToolFailure* failure = nullptr, ToolFacts* facts = nullptr);

// The whole job. Puts exactly one final message ("device_error", "success", "error" or "stopped") as its
// last, carrying what esptool said went wrong when a run of it failed and what its runs told of the
// board (as "detected" does), and removes its temporary directory before it returns.
void _flash_worker(const FlashRequest& request, UiQueue& queue);

}  // namespace halvorn
