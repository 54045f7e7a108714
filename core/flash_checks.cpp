// SPDX-License-Identifier: MIT
#include "core/flash_checks.h"

#include "core/constants.h"
#include "core/package_file.h"
#include "core/package_rules.h"
#include "core/tool_location.h"
#include "core/unpack_images.h"
#include "core/zip_archive.h"
#include "texts/catalogue.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace halvorn {
namespace {

// Looks `key` up in the text catalogue for `lang`; every refusal and outcome text below goes
// through it.
QString tr(const QString& lang, const char* key) { return text(lang, QLatin1String(key)); }

// Every package refusal has the bad_zip_title title and the error severity; `key`'s text gets
// `value` in its `name` placeholder, e.g. duplicate_zip with the duplicated members under items.
Refusal bad_package(const QString& lang, const char* key, const char* name, const QString& value)
{
    return {StartProblem::bad_package, Severity::error, tr(lang, "bad_zip_title"),
            fill(tr(lang, key), QLatin1String(name), value)};
}

// The cause's own text, with what to do, its placeholders filled.
QString cause_text(const QString& lang, const ToolFailure& failure)
{
    const CauseInfo info = cause_info(failure.cause);
    // The unnamed text is taken only when nothing was named and the cause has such a text;
    // otherwise text_key is used, even with an empty name.
    const char* key = failure.named.isEmpty() && info.unnamed_text_key ? info.unnamed_text_key : info.text_key;
    QString message = tr(lang, key);
    // Both chip and version are filled from the one `named` field; the cause's text decides which
    // of them appears.
    message = fill(message, QStringLiteral("port"), failure.port);
    message = fill(message, QStringLiteral("chip"), failure.named);
    return fill(message, QStringLiteral("version"), failure.named);
}

// An archive's failure in the reader's language where the texts have words for it; libzip's own
// words for any other.
QString archive_fault_text(const QString& lang, ZipFault fault, const QString& libzip_text)
{
    // Faults with a catalogue text get it; write_error and other fall through to the reader's own
    // message.
    switch (fault) {
    case ZipFault::not_zip:
        return tr(lang, "zip_fault_not_zip");
    case ZipFault::inconsistent:
        return tr(lang, "zip_fault_inconsistent");
    case ZipFault::read_error:
        return tr(lang, "zip_fault_read_error");
    case ZipFault::crc_error:
        return tr(lang, "zip_fault_crc_error");
    case ZipFault::no_file:
        return tr(lang, "zip_fault_no_file");
    case ZipFault::cannot_open:
        return tr(lang, "zip_fault_cannot_open");
    case ZipFault::not_regular:
        return tr(lang, "zip_fault_not_regular");
    case ZipFault::too_large:
        // The limit in whole mebibytes, rounded down by the shift: 67108864 bytes gives 64.
        return fill(tr(lang, "zip_fault_too_large"), QStringLiteral("limit"),
                    QString::number(PACKAGE_SIZE_LIMIT >> 20));
    case ZipFault::write_error:
    case ZipFault::other:
        break;
    }
    return libzip_text;
}

constexpr double MEGABYTE = 1024.0 * 1024.0;  // as flash sizes are counted

// The package's images that would end past the board's flash, one line each.
QString past_flash_lines(const QString& lang, const QList<ImagePastFlash>& images)
{
    QStringList lines;
    for (const ImagePastFlash& image : images) {
        QString line = fill(tr(lang, "image_past_flash_item"), QStringLiteral("name"), base_name(image.member));
        // Bytes to megabytes with one decimal: 1572864 bytes gives 1.5.
        line = fill(line, QStringLiteral("size"), QString::number(static_cast<double>(image.size) / MEGABYTE, 'f', 1));
        lines.append(fill(line, QStringLiteral("offset"), QLatin1String(role_info(image.role).offset)));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace {

PackageReading reading_of(const std::function<std::unique_ptr<ZipArchive>()>& open)
{
    PackageReading reading;
    // ZipError is caught first, so its fault kind is kept; any other std::exception leaves fault
    // as ZipFault::other, for which archive_fault_text shows the exception's own text.
    try {
        const std::unique_ptr<ZipArchive> archive = open();
        reading.check = classify_zip(archive->member_names());
        // Image sizes are checked against the flash only for a complete check; otherwise
        // past_flash stays empty.
        if (reading.check.complete())
            reading.past_flash = images_past_flash(*archive, reading.check);
    } catch (const ZipError& failure) {
        reading.failure = QString::fromUtf8(failure.what());
        reading.fault = failure.fault();
    } catch (const std::exception& failure) {
        reading.failure = QString::fromUtf8(failure.what());
    }
    return reading;
}

}  // namespace

PackageReading read_package(const QString& path)
{
    // Capturing `path` by reference holds because reading_of calls the opener before it returns.
    return reading_of([&path] { return std::make_unique<ZipArchive>(path); });
}

LoadedPackage load_package(const QString& path)
{
    LoadedPackage loaded;
    // The bytes are stored in `loaded` before the archive is built from them, so they stay set
    // even when the archive then fails; when read_package_bytes throws, they stay unset.
    loaded.reading = reading_of([&] {
        loaded.bytes = read_package_bytes(path);
        return std::make_unique<ZipArchive>(loaded.bytes->bytes);
    });
    return loaded;
}

PackageVerdict package_verdict(const QString& lang, const PackageReading& reading, const QString& path)
{
    const PackageCheck& check = reading.check;
    // Only the first failing check is reported, in this order: a failed read, duplicates, missing
    // roles, images past the flash.
    if (reading.failure)
        return {bad_package(lang, "invalid_zip", "error", archive_fault_text(lang, reading.fault, *reading.failure)),
                {}};
    if (!check.duplicates.isEmpty())
        return {bad_package(lang, "duplicate_zip", "items", check.duplicates.join(QLatin1Char('\n'))), {}};
    if (!check.missing.isEmpty()) {
        QStringList patterns;
        for (const ImageRole role : check.missing)
            patterns.append(QLatin1String(role_info(role).display_pattern));
        return {bad_package(lang, "bad_zip", "missing", patterns.join(QLatin1Char('\n'))), {}};
    }
    if (!reading.past_flash.isEmpty()) {
        Refusal refusal = bad_package(lang, "image_past_flash", "items", past_flash_lines(lang, reading.past_flash));
        // bad_package has already filled items; the limit is added in megabytes in the default
        // number format, so 4194304 bytes reads as 4.
        refusal.message = fill(refusal.message, QStringLiteral("limit"),
                               QString::number(static_cast<double>(BOARD.largest_flash) / MEGABYTE));
        return {refusal, {}};
    }
    // Only a package that passes every check gets a version label.
    return {std::nullopt, package_version(check, path)};
}

PackageVerdict check_package(const QString& lang, const QString& path)
{
    return package_verdict(lang, read_package(path), path);
}

std::optional<Refusal> check_package_file(const QString& lang, const QString& zip)
{
    // Blanks alone name nothing; otherwise the path is taken exactly as given, as it is flashed:
    // "station.zip " and "station.zip" are two files.
    if (zip.trimmed().isEmpty() || !QFileInfo(zip).isFile())
        return Refusal{StartProblem::zip_missing, Severity::warning, tr(lang, "zip_missing_title"),
                       tr(lang, "zip_missing")};
    return std::nullopt;
}

std::optional<Refusal> check_port(const QString& lang, const QString& port)
{
    // Only an empty name is refused: unlike the package path, a name of blanks passes.
    if (port.isEmpty())
        return Refusal{StartProblem::port_missing, Severity::warning, tr(lang, "port_missing_title"),
                       tr(lang, "port_missing")};
    return std::nullopt;
}

std::optional<Refusal> check_tool(const QString& lang, const QString& tool)
{
    // The path is shown with the platform's separators, backslashes on Windows.
    if (!QFileInfo(tool).isFile())
        return Refusal{StartProblem::tool_missing, Severity::error, tr(lang, ESPTOOL_MISSING_TITLE),
                       fill(tr(lang, ESPTOOL_MISSING), QStringLiteral("path"), QDir::toNativeSeparators(tool))};
    return std::nullopt;
}

std::optional<Refusal> check_before_start(const QString& lang, const QString& zip, const QString& port,
                                          const QString& tool)
{
    // The first refusal ends the checks: with no package and no port, only zip_missing is
    // returned.
    if (auto refusal = check_package_file(lang, zip))
        return refusal;
    if (auto refusal = check_port(lang, port))
        return refusal;
    return check_tool(lang, tool);
}

Outcome outcome_of(const QString& lang, const UiMessage& final_message)
{
    const ToolFailure& failure = final_message.failure();
    // Defaults: a flash error titled error_title, with the message's own text and its cause, and
    // no chip or version.
    Outcome outcome{
        OutcomeKind::flash_error, Severity::error, tr(lang, "error_title"), final_message.text, failure.cause, {}, {}};
    switch (final_message.kind) {
    case UiMessageKind::device_error:
        outcome.kind = OutcomeKind::device_not_found;
        outcome.title = tr(lang, "device_not_found_title");
        outcome.message = fill(tr(lang, "device_not_found"), QStringLiteral("port"), final_message.text);
        break;
    case UiMessageKind::stopped:
        // Returned before the cause is looked at, so it keeps the error title and severity; the
        // text is JOB_STOPPED as is, not looked up for `lang`.
        outcome.message = JOB_STOPPED;
        return outcome;
    case UiMessageKind::success:
        return {OutcomeKind::success,
                Severity::information,
                tr(lang, "success_title"),
                tr(lang, "success_msg"),
                FailureCause::none,
                {},
                {}};
    default:
        // Any other kind is expected to be final; debug builds assert this, and it is reported as
        // a flash error.
        Q_ASSERT_X(final_message.is_final(), "outcome_of", kind_name(final_message.kind));
        break;
    }
    // Without a cause the defaults stand, or, for device_error, the not-detected title and text.
    if (failure.cause == FailureCause::none)
        return outcome;
    const CauseInfo info = cause_info(failure.cause);
    outcome.message = cause_text(lang, failure);
    // A cause without a title key keeps the title of its message kind.
    if (info.title_key)
        outcome.title = tr(lang, info.title_key);
    // `named` goes to the one field the cause says it names; the other stays empty.
    switch (info.names) {
    case CauseNames::nothing:
        break;
    case CauseNames::chip:
        outcome.chip = failure.named;
        break;
    case CauseNames::version:
        outcome.tool_version = failure.named;
        break;
    }
    return outcome;
}

}  // namespace halvorn
