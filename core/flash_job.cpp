// SPDX-License-Identifier: MIT
#include "core/flash_job.h"

#include "core/child_reaper.h"
#include "core/constants.h"
#include "core/failure_cause.h"
#include "core/output_chunker.h"
#include "core/package_file.h"
#include "core/package_rules.h"
#include "core/progress_scale.h"
#include "core/tool_location.h"
#include "core/tool_output_reader.h"
#include "core/tool_process_tree.h"
#include "core/unpack_images.h"
#include "core/utf8_stream.h"
#include "core/zip_archive.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

#ifndef _WIN32
#include <cstring>
#endif

namespace halvorn {
namespace {

// The longest a read of the tool's output waits for it: how late a stop may be seen while the tool is quiet.
constexpr int READ_WAIT_MS = 50;

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// What ended a crashed tool, from the code QProcess gives a crash: on Windows the exception's
// status, elsewhere the number of the signal.
QString crash_cause(int code)
{
#ifdef _WIN32
    return QStringLiteral("exception 0x%1")
        .arg(QString::number(static_cast<quint32>(code), 16).toUpper().rightJustified(8, QLatin1Char('0')));
#else
    QString cause = QStringLiteral("ended by signal %1").arg(code);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 32)
    // Not the localised strsignal(): the job's failure texts are in English, as the tool's are.
    if (const char* name = sigabbrev_np(code))
        cause += QStringLiteral(", SIG%1: %2").arg(QLatin1String(name), QLatin1String(sigdescr_np(code)));
#endif
    return cause;
#endif
}

QStringList common_args(const QString& port, const char* after)
{
    return {QStringLiteral("--chip"),  QLatin1String(CHIP), QStringLiteral("--port"),   port,
            QStringLiteral("--baud"),  QLatin1String(BAUD), QStringLiteral("--before"), QStringLiteral("default-reset"),
            QStringLiteral("--after"), QLatin1String(after)};
}

}  // namespace

QStringList chip_check_args(const QString& port) { return common_args(port, "no-reset") << QStringLiteral("chip-id"); }

QStringList write_args(const QString& port, const std::array<QString, IMAGE_COUNT>& images)
{
    QStringList args = common_args(port, "hard-reset");
    args << QStringLiteral("write-flash") << QStringLiteral("-z") << QStringLiteral("--flash-mode")
         << QStringLiteral("keep") << QStringLiteral("--flash-freq") << QStringLiteral("keep")
         << QStringLiteral("--flash-size") << QStringLiteral("keep");
    for (const ImageRoleInfo& info : IMAGE_ROLES)
        args << QLatin1String(info.offset) << images[static_cast<int>(info.role)];
    return args;
}

int _run_esptool(const QString& tool, const QStringList& args, ToolPhase phase, UiQueue& queue,
                 const std::atomic<bool>* stop, ToolFailure* failure, ToolFacts* facts)
{
    if (stopped(stop))
        throw JobStopped();
    const QString program = QDir::toNativeSeparators(tool);
    // The echo is for the reader only: items are joined unquoted.
    queue.put(UiMessageKind::log,
              QStringLiteral("\n> ") + (QStringList{program} + args).join(QLatin1Char(' ')) + QLatin1Char('\n'));

    // Before `process`, so it outlives the waiting for the tool: no reaper of strays takes the tool's exit.
    OwnChild own;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    prepare_tool_process(process);
    // Ends what the tool started before `process` goes: no process of the run outlives it.
    ToolProcessTree tree(process);
    ToolOutputReader output(process, tree);
    if (!output.problem().isEmpty())
        fail(QStringLiteral("Could not start %1: %2").arg(program, output.problem()));
    own.start([&process] {
        process.start(QIODevice::ReadOnly);
        return process.processId();
    });
    output.started();
    if (!process.waitForStarted(-1))
        fail(QStringLiteral("Could not start %1: %2").arg(program, process.errorString()));
    if (const QString trouble = tree.hold(); !trouble.isEmpty())
        fail(QStringLiteral("Could not start %1: %2").arg(program, trouble));

    Utf8StreamDecoder decoder;
    OutputChunker chunker(queue, phase == ToolPhase::flash);
    ToolOutputTail tail;
    ToolFacts unused;
    ToolFactsReader reader(facts ? *facts : unused);
    // The output is read only as fast as it is passed on: a tool that prints faster than the queue's
    // reader takes it waits on its full pipe. A stop is looked at between reads, and a read waits
    // for the tool no longer than READ_WAIT_MS.
    while (!output.ended()) {
        if (stopped(stop)) {
            tree.kill();
            process.waitForFinished(-1);
            throw JobStopped();
        }
        const QByteArray data = output.read(READ_WAIT_MS);
        if (data.isEmpty())
            continue;
        const QString text = decoder.decode(data);
        chunker.feed(text);
        tail.feed(text);
        reader.feed(text);
    }
    const QString rest = decoder.finish();
    chunker.feed(rest);
    chunker.finish();
    tail.feed(rest);
    reader.feed(rest);
    reader.finish();

    process.waitForFinished(-1);
    // A tool killed by a signal or a crash has no verdict of its own; never let it read as success.
    if (process.exitStatus() == QProcess::CrashExit)
        fail(QStringLiteral("esptool crashed before it finished (%1).").arg(crash_cause(process.exitCode())));
    if (failure && process.exitCode() != 0)
        *failure = failure_in(tail.text());
    return process.exitCode();
}

void _flash_worker(const FlashRequest& request, UiQueue& queue)
{
    std::optional<QTemporaryDir> workdir;
    ToolFacts facts;
    // Every final message says what the tool's runs told of the board, however the job ended.
    const auto put_final = [&](UiMessageKind kind, QString text, const ToolFailure& failure) {
        queue.put(UiMessage::with_report(kind, std::move(text), failure, facts));
    };
    try {
        ToolFailure failure;
        const auto name_failure = [&] {
            failure.port = request.port;
            // Another chip, or an esptool too old, is named by the failure when the runs printed nothing of it.
            QString* named = nullptr;
            switch (cause_info(failure.cause).names) {
            case CauseNames::nothing:
                break;
            case CauseNames::chip:
                named = &facts.chip;
                break;
            case CauseNames::version:
                named = &facts.esptool;
                break;
            }
            if (named && named->isEmpty())
                *named = failure.named;
        };
        if (_run_esptool(request.tool, chip_check_args(request.port), ToolPhase::check, queue, request.stop, &failure,
                         &facts) != 0) {
            name_failure();
            put_final(UiMessageKind::device_error, request.port, failure);
            return;
        }
        queue.put(UiMessage::with_report(UiMessageKind::detected, request.port, {}, facts));
        queue.put_progress(PROGRESS_DETECTED);
        queue.put(UiMessageKind::status, text(request.lang, QStringLiteral("status_extracting")));

        workdir.emplace(QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn_flash_XXXXXX")));
        if (!workdir->isValid())
            fail(QStringLiteral("Could not create a temporary directory: %1").arg(workdir->errorString()));

        std::array<QString, IMAGE_COUNT> images;
        try {
            // The package is read once, whole, and its images and its hash come from those bytes: a
            // package replaced or written over meanwhile can't give images of one file and the hash
            // of another.
            const std::shared_ptr<const PackageBytes> package =
                request.package ? request.package : read_package_bytes(request.zip_path);
            const ZipArchive archive(package->bytes);
            const PackageCheck check = classify_zip(archive.member_names());
            // Checked when the package was chosen: this catches a file changed since.
            if (!check.complete() || !images_past_flash(archive, check).isEmpty())
                fail(CONTENTS_CHANGED);
            images = unpack_images(archive, check, workdir->path(), [&request] { return stopped(request.stop); });
            if (request.read)
                *request.read = PackageRead{package_version(check, request.zip_path), package->sha256};
        } catch (const ExtractionStopped&) {
            throw JobStopped();
        } catch (const ZipError& failure) {
            // A package that no longer opens, reads or unpacks as it did when it was checked has
            // changed, whatever the reader tripped on; a file of the images that could not be
            // written tells its own reason.
            if (failure.fault() == ZipFault::write_error)
                throw;
            fail(CONTENTS_CHANGED);
        }

        queue.put_progress(PROGRESS_UNPACKED);
        queue.put(UiMessageKind::status, text(request.lang, QStringLiteral("status_flashing")));

        const int code = _run_esptool(request.tool, write_args(request.port, images), ToolPhase::flash, queue,
                                      request.stop, &failure, &facts);
        name_failure();
        if (code == 0)
            put_final(UiMessageKind::success, {}, {});
        else
            put_final(UiMessageKind::error, QStringLiteral("esptool exit code: %1").arg(code), failure);
    } catch (const JobStopped&) {
        put_final(UiMessageKind::stopped, {}, {});
    } catch (const std::exception& failure) {
        put_final(UiMessageKind::error, QString::fromUtf8(failure.what()), {});
    } catch (...) {
        put_final(UiMessageKind::error, QStringLiteral("Unexpected failure in the flash job."), {});
    }
    // The temporary directory goes with `workdir`, errors of the removal ignored.
}

}  // namespace halvorn
