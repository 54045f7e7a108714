// SPDX-License-Identifier: MIT
#include "tests/support/fake_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace halvorn::test {
namespace {

// Each phase and setting combine into one environment variable, FAKE_<phase>_<name>, such as
// FAKE_WRITE_CRASH.
const char* const PHASES[] = {"CHECK", "WRITE"};
const char* const SETTINGS[] = {"OUTPUT",   "STDERR", "TRICKLE", "FLOOD", "FLOOD_LINES",
                                "SLEEP_MS", "CRASH",  "EXIT",    "CHILD"};

// Unsets every phase and setting pair plus the standalone variables, so nothing set for one
// FakeTool carries over to the next.
void clear_settings()
{
    for (const char* phase : PHASES)
        for (const char* name : SETTINGS)
            qunsetenv(QByteArray("FAKE_") + phase + '_' + name);
    qunsetenv("FAKE_RECORD");
    qunsetenv("FAKE_IMAGES");
    qunsetenv("FAKE_SHOW_ENV");
    qunsetenv("FAKE_SHOW_CONSOLE");
    qunsetenv("FAKE_SHOW_FDS");
    qunsetenv("FAKE_PID_FILE");
    qunsetenv("FAKE_FAIL_PORTS");
}

}  // namespace

// Clears first, then points FAKE_RECORD at record.txt in _dir, the file that runs() reads back.
FakeTool::FakeTool()
{
    clear_settings();
    qputenv("FAKE_RECORD", QFile::encodeName(_dir.filePath(QStringLiteral("record.txt"))));
}

FakeTool::~FakeTool() { clear_settings(); }

// The fake tool is expected beside the test binary under the name esptool.exe.
QString FakeTool::path()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("esptool.exe"));
}

// With args {"a", "b"} this gives "\n> " followed by the native path, " a b" and a newline; the
// tests add it to expected logs once per recorded run.
QString FakeTool::echo(const QStringList& args)
{
    return QStringLiteral("\n> ") + (QStringList{QDir::toNativeSeparators(path())} + args).join(QLatin1Char(' ')) +
        QLatin1Char('\n');
}

void FakeTool::set(const char* phase, const char* name, const QByteArray& value)
{
    qputenv(QByteArray("FAKE_") + phase + '_' + name, value);
}

// Truncating means a second print for the same phase replaces the first text; on any failure it
// warns and returns before OUTPUT is set.
bool FakeTool::print(const char* phase, const QByteArray& bytes)
{
    const QString file = _dir.filePath(QStringLiteral("%1.out").arg(QLatin1String(phase)));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush()) {
        qWarning("could not write %s: %s", qPrintable(file), qPrintable(out.errorString()));
        return false;
    }
    out.close();
    set(phase, "OUTPUT", QFile::encodeName(file));
    return true;
}

// Makes an images folder in _dir, names it in FAKE_IMAGES and returns its path.
QString FakeTool::keep_images()
{
    const QString dir = _dir.filePath(QStringLiteral("images"));
    QDir().mkpath(dir);
    qputenv("FAKE_IMAGES", QFile::encodeName(dir));
    return dir;
}

// One entry per non-empty line of the record, split on tabs; with no record file yet, for example
// before any run, the list is empty.
QList<QStringList> FakeTool::runs() const
{
    QFile in(_dir.filePath(QStringLiteral("record.txt")));
    QList<QStringList> result;
    if (!in.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (!line.isEmpty())
            result.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
    }
    return result;
}

// Drains the queue until try_take returns nothing, keeping the messages in the order they were
// taken.
QList<UiMessage> take_all(UiQueue& queue)
{
    QList<UiMessage> messages;
    while (auto message = queue.try_take())
        messages.append(std::move(*message));
    return messages;
}

// Progress messages carry their number, all others their text: "progress:42".
QString describe(const UiMessage& message)
{
    const QString kind = QLatin1String(kind_name(message.kind));
    if (message.kind == UiMessageKind::progress)
        return kind + QLatin1Char(':') + QString::number(message.number);
    return kind + QLatin1Char(':') + message.text;
}

QStringList describe(const QList<UiMessage>& messages)
{
    QStringList result;
    for (const UiMessage& message : messages)
        result.append(describe(message));
    return result;
}

// A missing fixture stops the whole run through qFatal instead of returning empty bytes.
QByteArray fixture(const QString& name)
{
    QFile in(QStringLiteral(HALVORN_FIXTURES_DIR "/") + name);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(in.fileName()));
    return in.readAll();
}

}  // namespace halvorn::test
