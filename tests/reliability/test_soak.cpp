// SPDX-License-Identifier: MIT
// A thousand flashes (HALVORN_SOAK_ROUNDS, if set) in a row through the job and the fake tool, the outcome changing
// each time: nothing may pile up, neither temporary directories nor file descriptors nor threads.
//
// | case             | what it guards                                                          |
// |------------------|-------------------------------------------------------------------------|
// | thousand_flashes | success, write failure, no board, crash, changed package in turn; each  |
// |                  | run one final message, the last; /proc/self/fd and /proc/self/task and  |
// |                  | halvorn_flash_* the same after as before                                 |
#include "core/flash_job.h"
#include "tests/reliability/job_harness.h"
#include "tests/support/fake_tool.h"
#include "tests/support/temp_root.h"
#include "tests/support/zip_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvorn;
using namespace halvorn::test;

namespace {

struct Outcome {
    const char* name;
    const char* verdict;
};

const Outcome OUTCOMES[] = {
    {"success", "success"},
    {"write fails", "error:esptool exit code: 2"},
    {"no board", "device_error:COM5"},
    {"tool crashes", "error:esptool crashed"},  // a head: the rest is Qt's text
    {"package changed", "error:Firmware ZIP contents changed or are invalid."},
};

}  // namespace

class TestSoak : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    QString _temp;

    JobOutcome flash_once(int round, const QString& good, const QString& changed)
    {
        const Outcome& outcome = OUTCOMES[round % std::size(OUTCOMES)];
        FakeTool tool;
        if (!tool.print("WRITE", "Writing at 0x00010000 [==>    ]  33.3% 3/9 bytes...\r"))
            return {};  // no final message: the round's checks refuse it
        const QString name = QLatin1String(outcome.name);
        if (name == "write fails")
            tool.set("WRITE", "EXIT", "2");
        else if (name == "no board")
            tool.set("CHECK", "EXIT", "1");
        else if (name == "tool crashes")
            tool.set("WRITE", "CRASH");
        return run_job(FlashRequest{"COM5", name == "package changed" ? changed : good, "en", FakeTool::path()});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_root.isValid());
        QVERIFY(QDir(_root.path()).mkpath("tmp"));
        _temp = QDir(_root.path()).filePath("tmp");
        use_temp_root(_temp);
        QVERIFY(QFile::exists(FakeTool::path()));
    }

    void thousand_flashes()
    {
        const QString good = write_good_package(_root.path());
        QVERIFY(!good.isEmpty());
        const QString changed = QDir(_root.path()).filePath("changed.zip");
        QVERIFY(write_zip(changed, members_named({"a.ino.bootloader.bin", "a.ino.bin"})));

        // A first round of each outcome, so whatever Qt sets up once is in place before counting.
        for (int round = 0; round < int(std::size(OUTCOMES)); ++round)
            flash_once(round, good, changed);
        const int descriptors = open_descriptors();
        const int threads = running_threads();

        // The sanitizer builds ask for fewer rounds: there every start of the fake tool costs more.
        const int ROUNDS = qEnvironmentVariableIsSet("HALVORN_SOAK_ROUNDS")
            ? qEnvironmentVariableIntValue("HALVORN_SOAK_ROUNDS")
            : 1000;
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < ROUNDS; ++round) {
            const JobOutcome outcome = flash_once(round, good, changed);
            const QString expected = QLatin1String(OUTCOMES[round % std::size(OUTCOMES)].verdict);
            const QString where =
                QStringLiteral("round %1 (%2)").arg(round).arg(OUTCOMES[round % std::size(OUTCOMES)].name);
            QVERIFY2(outcome.finals == 1 && outcome.final_is_last,
                     qPrintable(where + ": " + outcome.events.join(" | ")));
            QVERIFY2(outcome.verdict().startsWith(expected), qPrintable(where + ": " + outcome.verdict()));
            QVERIFY2(job_leftovers(_temp).isEmpty(), qPrintable(where + ": " + job_leftovers(_temp).join(' ')));
        }
        qInfo("%d flashes in %lld ms", ROUNDS, static_cast<long long>(clock.elapsed()));

        QCOMPARE(open_descriptors(), descriptors);
        QCOMPARE(running_threads(), threads);
        QCOMPARE(QDir(_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "test_soak.moc"
