// SPDX-License-Identifier: MIT
#include "core/tool_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#endif

namespace halvorn {

QString app_dir()
{
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    const QString resolved = executable.canonicalPath();
    // canonicalPath() is empty when the path can't be resolved; the absolute path, with links left
    // as they are, is used then.
    return resolved.isEmpty() ? executable.absolutePath() : resolved;
}

QString esptool_path()
{
    // The name "esptool.exe" is the same on every platform.
    const QString beside = QDir(app_dir()).filePath(QStringLiteral("esptool.exe"));
#ifndef _WIN32
    // Only when nothing is beside the program. An empty result from findExecutable means esptool
    // is not on PATH, and the path beside the program is returned.
    if (!QFileInfo(beside).isFile()) {
        const QString on_path = QStandardPaths::findExecutable(QStringLiteral("esptool"));
        if (!on_path.isEmpty())
            return on_path;
    }
#endif
    return beside;
}

unsigned long creation_flags()
{
#ifdef _WIN32
    return CREATE_NO_WINDOW;
#else
    return 0;
#endif
}

QProcessEnvironment tool_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    return environment;
}

void prepare_tool_process(QProcess& process)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that reads its standard input finds its end at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(tool_environment());
#ifdef _WIN32
    // The flags are OR'd into those the arguments already carry.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= creation_flags(); });
#endif
}

}  // namespace halvorn
