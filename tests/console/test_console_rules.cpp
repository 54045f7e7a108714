// SPDX-License-Identifier: MIT
// The console program's rules that need no process: its command line, its language, network
// ports, telling a new plug from a board's reset, the write's rate and whole lines.
//
// | case                 | what it guards                                                        |
// |----------------------|-----------------------------------------------------------------------|
// | command_line         | options in any place and form, repeated ports once, each usage error  |
// | language             | --lang first, then the system's first UI language                     |
// | network_ports        | rfc2217:// and socket:// forms accepted and refused                    |
// | plug_tracker         | a reset within the grace is the same plug; a longer absence a new one |
// | json_wherever        | --json honoured after a fault, and never taken as an option's value   |
// | rate                 | bytes per second across images whose counts start over               |
// | lines_whole          | whole lines out of chunks; the unterminated last one at the end       |
// | lines_flood          | linear time on a line of megabytes, cut in pieces, pairs kept whole   |
// | line_of_stations     | --station, --log-dir, --spool read; a PostgreSQL URI told from a file  |
// | masked               | a URI's password never shown, wherever the URI holds it               |
#include "console/board_run.h"
#include "console/options.h"
#include "console/rate_meter.h"
#include "console/record_uri.h"
#include "core/output_chunker.h"
#include "ports/network_port.h"
#include "ports/plug_tracker.h"

#include <QElapsedTimer>
#include <QTest>

using namespace halvorn;

class TestConsoleRules : public QObject {
    Q_OBJECT

private slots:
    void command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // key, or "key:value"; empty when the line is good
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("flags");  // a=all w=wait j=json h=help v=version
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("package");

        QTest::newRow("package only") << QStringList{"p.zip"} << "" << QStringList{} << ""
                                      << ""
                                      << "p.zip";
        QTest::newRow("ports, both forms, once each")
            << QStringList{"--port", "COM5", "p.zip", "--port=COM7", "--port", "COM5"} << ""
            << QStringList{"COM5", "COM7"} << ""
            << ""
            << "p.zip";
        QTest::newRow("flags after the package")
            << QStringList{"p.zip", "--all", "--json", "--lang=ru"} << "" << QStringList{} << "aj"
            << "ru"
            << "p.zip";
        QTest::newRow("wait") << QStringList{"--wait", "p.zip"} << "" << QStringList{} << "w"
                              << ""
                              << "p.zip";
        QTest::newRow("a package named like an option") << QStringList{"--", "--odd.zip"} << "" << QStringList{} << ""
                                                        << ""
                                                        << "--odd.zip";
        QTest::newRow("help needs no package") << QStringList{"-h"} << "" << QStringList{} << "h"
                                               << ""
                                               << "";
        QTest::newRow("version") << QStringList{"--version"} << "" << QStringList{} << "v"
                                 << ""
                                 << "";
        QTest::newRow("network port") << QStringList{"--port", "rfc2217://10.0.0.4:4000", "p.zip"} << ""
                                      << QStringList{"rfc2217://10.0.0.4:4000"} << ""
                                      << ""
                                      << "p.zip";
        QTest::newRow("no package") << QStringList{"--all"} << "usage_package" << QStringList{} << "a"
                                    << ""
                                    << "";
        QTest::newRow("two packages") << QStringList{"a.zip", "b.zip"} << "usage_package" << QStringList{} << ""
                                      << ""
                                      << "b.zip";
        QTest::newRow("unknown") << QStringList{"--fast", "p.zip"} << "usage_unknown_option:--fast" << QStringList{}
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("flag with a value")
            << QStringList{"--all=yes", "p.zip"} << "usage_unknown_option:--all=yes" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("port without value")
            << QStringList{"p.zip", "--port"} << "usage_needs_value:--port" << QStringList{} << ""
            << ""
            << "p.zip";
        QTest::newRow("bad language") << QStringList{"--lang", "de", "p.zip"} << "usage_bad_lang:de" << QStringList{}
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("bad network port")
            << QStringList{"--port", "socket://host", "p.zip"} << "usage_bad_port:socket://host" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("empty port") << QStringList{"--port=", "p.zip"} << "usage_bad_port:" << QStringList{} << ""
                                    << ""
                                    << "";
        QTest::newRow("all and port") << QStringList{"--all", "--port", "COM5", "p.zip"} << "usage_all_and_port"
                                      << QStringList{"COM5"} << "a"
                                      << ""
                                      << "p.zip";
        QTest::newRow("wait and port") << QStringList{"--wait", "--port", "COM5", "p.zip"} << "usage_wait_and_port"
                                       << QStringList{"COM5"} << "w"
                                       << ""
                                       << "p.zip";
        QTest::newRow("an option is no port")
            << QStringList{"--port", "--json", "p.zip"} << "usage_needs_value:--port" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("an option is no port, after =")
            << QStringList{"--port=--all", "p.zip"} << "usage_bad_port:--all" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("an option is no language")
            << QStringList{"--lang", "--wait", "p.zip"} << "usage_needs_value:--lang" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("report") << QStringList{"--wait", "--report", "boards.csv", "p.zip"} << "" << QStringList{}
                                << "w"
                                << ""
                                << "p.zip";
        QTest::newRow("an option is no report")
            << QStringList{"--report", "--wait", "p.zip"} << "usage_needs_value:--report" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("empty report") << QStringList{"--report=", "p.zip"} << "usage_bad_report:" << QStringList{} << ""
                                      << ""
                                      << "";
        QTest::newRow("an empty station")
            << QStringList{"--station=", "p.zip"} << "usage_needs_value:--station" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("an option is no log folder")
            << QStringList{"--log-dir", "--wait", "p.zip"} << "usage_needs_value:--log-dir" << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("list ports needs no package")
            << QStringList{"--list-ports", "--json"} << "" << QStringList{} << "j"
            << ""
            << "";
    }

    void command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, ports);
        QFETCH(QString, flags);
        QFETCH(QString, lang);
        QFETCH(QString, package);
        const ParsedCommandLine parsed = parse_command_line(arguments);
        const QString said = parsed.error ? parsed.error->key +
                (parsed.error->value.isEmpty() && !error.contains(':') ? QString()
                                                                       : QLatin1Char(':') + parsed.error->value)
                                          : QString();
        QCOMPARE(said, error);
        if (!error.isEmpty() && error != QLatin1String("usage_package") &&
            !error.startsWith(QLatin1String("usage_all")) && !error.startsWith(QLatin1String("usage_wait")))
            return;  // the rest of a line refused half-way is not read
        const ConsoleOptions& options = parsed.options;
        QCOMPARE(options.ports, ports);
        QString seen;
        for (const auto& [flag, set] : {std::pair{'a', options.all},
                                        {'w', options.wait},
                                        {'j', options.json},
                                        {'h', options.help},
                                        {'v', options.version}})
            if (set)
                seen += QLatin1Char(flag);
        QCOMPARE(seen, flags);
        QCOMPARE(options.lang.value_or(QString()), lang);
        QCOMPARE(options.package, package);
    }

    void report_and_list_ports()
    {
        const ParsedCommandLine report = parse_command_line({"--report=out/boards.csv", "p.zip"});
        QVERIFY(!report.error);
        QCOMPARE(report.options.report.value_or(QString()), QStringLiteral("out/boards.csv"));
        const ParsedCommandLine listing = parse_command_line({"--list-ports"});
        QVERIFY(!listing.error);
        QVERIFY(listing.options.list_ports);
        QVERIFY(!parse_command_line({"p.zip"}).options.list_ports);
    }

    void line_of_stations()
    {
        const ParsedCommandLine parsed =
            parse_command_line({"--wait", "--station", "st 2", "--log-dir=logs", "--spool", "/var/tmp/s.csv",
                                "--report", "postgresql://line@db.local/boards", "p.zip"});
        QVERIFY(!parsed.error);
        QCOMPARE(parsed.options.station.value_or(QString()), QStringLiteral("st 2"));
        QCOMPARE(parsed.options.log_dir.value_or(QString()), QStringLiteral("logs"));
        QCOMPARE(parsed.options.spool.value_or(QString()), QStringLiteral("/var/tmp/s.csv"));
        QVERIFY(is_database_uri(*parsed.options.report));
        QVERIFY(is_database_uri(QStringLiteral("postgres://db/boards")));
        QVERIFY(is_database_uri(QStringLiteral("PostgreSQL://db/boards")));
        QVERIFY(!is_database_uri(QStringLiteral("boards.csv")));
        QVERIFY(!is_database_uri(QStringLiteral("postgresql.csv")));
        // One spool per station and database, the password no part of which.
        qputenv("XDG_STATE_HOME", "/state");
        const QString spool =
            default_spool_path(QStringLiteral("postgresql://line:a@db/boards"), QStringLiteral("st2"));
        QVERIFY2(spool.startsWith(QStringLiteral("/state/halvorn-flash/record-st2-")) && spool.endsWith(".csv"),
                 qPrintable(spool));
        QCOMPARE(default_spool_path(QStringLiteral("postgresql://line:b@db/boards"), QStringLiteral("st2")), spool);
        QVERIFY(default_spool_path(QStringLiteral("postgresql://line@db/other"), QStringLiteral("st2")) != spool);
        QVERIFY(default_spool_path(QStringLiteral("postgresql://line@db/boards"), QStringLiteral("st3")) != spool);
        qunsetenv("XDG_STATE_HOME");
    }

    void masked_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no password") << "postgresql://line@db.local/boards"
                                     << "postgresql://line@db.local/boards";
        QTest::newRow("in the user part") << "postgresql://line:s3cret@db.local:5433/boards"
                                          << "postgresql://line:***@db.local:5433/boards";
        QTest::newRow("with an @ in it") << "postgres://line:p@ss@db/boards"
                                         << "postgres://line:***@db/boards";
        QTest::newRow("no database") << "postgresql://line:s3cret@db"
                                     << "postgresql://line:***@db";
        QTest::newRow("a socket folder") << "postgresql://line:s3cret@/boards?host=/run/pg"
                                         << "postgresql://line:***@/boards?host=/run/pg";
        QTest::newRow("as a parameter") << "postgresql://db/boards?user=line&password=s3cret&sslmode=require"
                                        << "postgresql://db/boards?user=line&password=***&sslmode=require";
        QTest::newRow("a host with a port, no user") << "postgresql://db:5433/boards"
                                                     << "postgresql://db:5433/boards";
    }

    void masked()
    {
        QFETCH(QString, uri);
        QFETCH(QString, shown);
        QCOMPARE(masked_uri(uri), shown);
        // libpq's words may quote a piece of the URI: the password goes from them too, as typed and decoded.
        const QString said = QStringLiteral("invalid percent-encoded token: \"%1\"").arg(uri);
        QVERIFY2(!without_password(said, uri).contains(QStringLiteral("s3cret")),
                 qPrintable(without_password(said, uri)));
        QVERIFY(
            !without_password(QStringLiteral("token \"p%40ss\" and p@ss"), QStringLiteral("postgres://u:p%40ss@db/b"))
                 .contains(QStringLiteral("ss\"")));
    }

    void json_wherever_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("json");
        QTest::newRow("first") << QStringList{"--json", "--fast", "p.zip"} << true << true;
        QTest::newRow("after an unknown option") << QStringList{"--fast", "--json", "p.zip"} << true << true;
        QTest::newRow("after a port without value") << QStringList{"--port", "--json", "p.zip"} << true << true;
        QTest::newRow("after a bad language") << QStringList{"--lang", "de", "p.zip", "--json"} << true << true;
        QTest::newRow("after two packages") << QStringList{"a.zip", "b.zip", "--json"} << true << true;
        QTest::newRow("a package so named") << QStringList{"--fast", "--", "--json"} << true << false;
        QTest::newRow("not asked") << QStringList{"--fast", "p.zip"} << true << false;
        QTest::newRow("good line") << QStringList{"p.zip", "--json"} << false << true;
    }

    void json_wherever()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, error);
        QFETCH(bool, json);
        const ParsedCommandLine parsed = parse_command_line(arguments);
        QCOMPARE(parsed.error.has_value(), error);
        QCOMPARE(parsed.options.json, json);
    }

    void language_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("lang");
        QTest::newRow("Russian system") << "" << QStringList{"ru-RU", "en-US"} << "ru";
        QTest::newRow("Russian, no region") << "" << QStringList{"ru"} << "ru";
        QTest::newRow("English system") << "" << QStringList{"en-GB"} << "en";
        QTest::newRow("Russian second") << "" << QStringList{"de-DE", "ru-RU"} << "en";
        QTest::newRow("nothing known") << "" << QStringList{} << "en";
        QTest::newRow("flag over system") << "en" << QStringList{"ru-RU"} << "en";
        QTest::newRow("flag ru") << "ru" << QStringList{"en-US"} << "ru";
    }

    void language()
    {
        QFETCH(QString, flag);
        QFETCH(QStringList, system);
        QFETCH(QString, lang);
        QCOMPARE(console_language(flag.isEmpty() ? std::nullopt : std::optional<QString>(flag), system), lang);
    }

    void network_ports_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("valid");
        QTest::newRow("rfc2217 host") << "rfc2217://station-3.local:4000" << true << true;
        QTest::newRow("rfc2217 options") << "rfc2217://10.0.0.4:4000?ign_set_control" << true << true;
        QTest::newRow("socket") << "socket://192.168.7.20:4001" << true << true;
        QTest::newRow("IPv6") << "socket://[fe80::1]:4001" << true << true;
        QTest::newRow("no port") << "rfc2217://host" << true << false;
        QTest::newRow("port 0") << "socket://host:0" << true << false;
        QTest::newRow("port too high") << "socket://host:65536" << true << false;
        QTest::newRow("no host") << "socket://:4000" << true << false;
        QTest::newRow("path after") << "socket://host:4000/x" << true << false;
        QTest::newRow("socket options") << "socket://host:4000?x" << true << false;
        QTest::newRow("other scheme") << "tcp://host:4000" << true << false;
        QTest::newRow("blank in host") << "socket://a b:4000" << true << false;
        QTest::newRow("COM port") << "COM5" << false << false;
        QTest::newRow("device file") << "/dev/ttyACM0" << false << false;
    }

    void network_ports()
    {
        QFETCH(QString, port);
        QFETCH(bool, network);
        QFETCH(bool, valid);
        QCOMPARE(is_network_port(port), network);
        QCOMPARE(valid_network_port(port), valid);
    }

    void plug_tracker_data()
    {
        // Each step: "time:ports" (ports joined by ","); what the tracker calls new at each step.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("plugged");
        QTest::newRow("first listing") << QStringList{"0:A,B", "500:A,B"} << QStringList{"A,B", ""};
        QTest::newRow("reset of a second")
            << QStringList{"0:A", "500:", "1000:", "1500:A", "2000:A"} << QStringList{"A", "", "", "", ""};
        QTest::newRow("unplugged and back")
            << QStringList{"0:A", "500:", "1000:", "2000:", "3500:", "4000:A"} << QStringList{"A", "", "", "", "", "A"};
        // A listing that stalled: long enough, but missing from too few listings in a row.
        QTest::newRow("one long gap") << QStringList{"0:A", "5000:", "5500:A"} << QStringList{"A", "", ""};
        QTest::newRow("a second board meanwhile")
            << QStringList{"0:A", "500:B", "1000:A,B"} << QStringList{"A", "B", ""};
        // "A@1-2": port A in seat 1-2. A board back under another number in its seat is the same plug.
        QTest::newRow("back under a new number, same seat")
            << QStringList{"0:A@1-2", "500:", "1000:B@1-2", "1500:B@1-2"} << QStringList{"A", "", "", ""};
        QTest::newRow("a new board in the seat, after the grace")
            << QStringList{"0:A@1-2", "500:", "1000:", "2000:", "3500:", "4000:B@1-2"}
            << QStringList{"A", "", "", "", "", "B"};
        QTest::newRow("the same number in another seat")
            << QStringList{"0:A@1-2", "500:A@1-3"} << QStringList{"A", "A"};
    }

    void plug_tracker()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, plugged);
        PlugTracker tracker;
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList parts = steps[i].split(QLatin1Char(':'));
            QList<PortRecord> ports;
            for (const QString& listed : parts[1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                PortRecord record;
                record.device = listed.section(QLatin1Char('@'), 0, 0);
                if (listed.contains(QLatin1Char('@')))
                    record.seat = listed.section(QLatin1Char('@'), 1);
                ports.append(record);
            }
            QCOMPARE(tracker.update(ports, parts[0].toLongLong()).join(QLatin1Char(',')), plugged[i]);
        }
    }

    void rate()
    {
        RateMeter meter;
        QVERIFY(!meter.bytes_per_second());
        meter.feed(0, 1000);
        QVERIFY(!meter.bytes_per_second());
        meter.feed(8000, 2000);  // first image done
        QCOMPARE(*meter.bytes_per_second(), 8000.0);
        meter.feed(0, 2000);  // the next image starts over
        meter.feed(12000, 3000);
        QCOMPARE(*meter.bytes_per_second(), 10000.0);
    }

    void lines_whole()
    {
        WholeLines lines;
        QCOMPARE(lines.feed(QStringLiteral("\n> tool --port")), QStringList({""}));
        QCOMPARE(lines.feed(QStringLiteral(" COM5\nMAC")), QStringList({"> tool --port COM5"}));
        QCOMPARE(lines.feed(QStringLiteral(": x\n\n")), QStringList({"MAC: x", ""}));
        QCOMPARE(lines.feed(QStringLiteral("tail")), QStringList());
        QCOMPARE(lines.finish(), QStringList({"tail"}));
        QCOMPARE(lines.finish(), QStringList());
    }

    void lines_flood()
    {
        // 4 MB of one line in the tool runner's chunks: re-splitting what is held at every chunk
        // took half a minute.
        const QString chunk(OutputChunker::CHUNK_LIMIT, QLatin1Char('x'));
        const int chunks = 4 * 1024 * 1024 / OutputChunker::CHUNK_LIMIT;
        WholeLines lines;
        qsizetype held = 0;
        QStringList pieces;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < chunks; ++i)
            pieces += lines.feed(chunk);
        pieces += lines.feed(QStringLiteral("y\n"));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        for (const QString& piece : pieces) {
            QVERIFY(piece.size() <= WholeLines::LINE_LIMIT);
            held += piece.size();
        }
        QCOMPARE(held, qsizetype(chunks) * OutputChunker::CHUNK_LIMIT + 1);
        QCOMPARE(pieces.size(), held / WholeLines::LINE_LIMIT + 1);
        QVERIFY(pieces.last().endsWith(QLatin1Char('y')));

        // A character outside the BMP where a piece ends stays whole in the next piece.
        WholeLines pairs;
        const QString smile = QString::fromUtf8("\U0001F600");
        const QStringList cut = pairs.feed(QString(WholeLines::LINE_LIMIT - 1, QLatin1Char('a')) + smile + "b\n");
        QCOMPARE(cut.size(), 2);
        QCOMPARE(cut[0].size(), WholeLines::LINE_LIMIT - 1);
        QCOMPARE(cut[1], smile + "b");
    }
};

QTEST_GUILESS_MAIN(TestConsoleRules)
#include "test_console_rules.moc"
