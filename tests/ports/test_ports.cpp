// SPDX-License-Identifier: MIT
// Ranking, labelling and parsing back of serial ports, the system's own port listing, a listing
// made ahead of the first question, and one board's several names.
#include "ports/port_name.h"
#include "ports/port_rules.h"
#include "ports/port_seat.h"
#include "ports/port_source.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

using halvorn::ESPRESSIF_VID;
using halvorn::PortEntry;
using halvorn::PortRecord;

// Tests for the halvorn port helpers, each checked against rows of expected values. Most slots are
// data driven: the `_data` slot adds columns and named rows, and QtTest runs the slot of the same
// name once per row, which reads that row through QFETCH. The first tests cover ranking,
// labelling, ordering, choosing an entry and parsing a label back, and they feed each other: every
// label built is parsed back to its device. `CountingSource` is a fake `PortSource` that stands in
// for the system listing, so the tests can count the listings `PrefetchedPorts` runs and see which
// thread ran them. The last tests build name pairs and a small sysfs tree in temporary folders and
// check how boards are matched and where a board's seat is found.
Q_DECLARE_METATYPE(halvorn::PortRecord)
Q_DECLARE_METATYPE(QList<halvorn::PortRecord>)
Q_DECLARE_METATYPE(QList<halvorn::PortEntry>)

namespace {

// A short alias so the defaults of `port` and the rows below can say "unknown" briefly.
const std::nullopt_t none = std::nullopt;

// Fields in the order of PortRecord: device, description, manufacturer, product, vid.
PortRecord port(const QString& device, std::optional<QString> description = none,
                std::optional<QString> manufacturer = none, std::optional<QString> product = none,
                std::optional<int> vid = none)
{
    // The sixth field, beyond the five that `port` takes, is always left unset.
    return PortRecord{device, std::move(description), std::move(manufacturer), std::move(product), vid, none};
}

// A record that knows only its device. The rows show that such a port gets rank 5 and a label that
// is just the device.
PortRecord plain(const QString& device) { return port(device); }

// A source whose listings are numbered: the n-th lists one port, "COMn", after a pause.
class CountingSource : public halvorn::PortSource {
public:
    // Each call sleeps, takes the next number and notes its thread, so the first listing yields
    // "COM1" and the second "COM2". The 50 ms pause keeps a listing under way long enough for a
    // question asked right after construction to arrive while the prefetch is still running.
    std::optional<QList<PortRecord>> list_ports() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int n = ++listings;
        last_thread = std::this_thread::get_id();
        return QList<PortRecord>{plain(QStringLiteral("COM%1").arg(n))};
    }
    // These are mutable because `list_ports` is const, and atomic because the prefetch thread
    // writes them while the test thread reads them.
    mutable std::atomic<int> listings{0};
    mutable std::atomic<std::thread::id> last_thread{};
};

}  // namespace

// Each private slot is one test. A slot named X_data supplies the rows for the slot X.
class TestPorts : public QObject {
    Q_OBJECT

private slots:
    void ranks_and_labels_a_port_data();
    void ranks_and_labels_a_port();
    void lists_likeliest_ports_first_data();
    void lists_likeliest_ports_first();
    void chooses_the_shown_entry_data();
    void chooses_the_shown_entry();
    void parses_the_device_back_data();
    void parses_the_device_back();
    void lists_this_machines_ports();
    void prefetches_the_first_listing();
    void one_board_two_names_data();
    void one_board_two_names();
    void seat_in_sysfs_data();
    void seat_in_sysfs();
};

// For example, the Espressif VID gives rank 0 even over a JTAG description, and "Espressif" as
// manufacturer gives 1. Ranks 0 and 1 end the label with " ★", and a non-empty description adds "
// — description" after the device.
void TestPorts::ranks_and_labels_a_port_data()
{
    QTest::addColumn<PortRecord>("record");
    QTest::addColumn<int>("rank");
    QTest::addColumn<QString>("display");

    QTest::newRow("espressif vid, no description") << port("COM7", none, none, none, ESPRESSIF_VID) << 0 << "COM7 ★";
    QTest::newRow("espressif vid outranks a usb jtag description")
        << port("COM5", "USB JTAG/serial debug unit", none, none, ESPRESSIF_VID) << 0
        << "COM5 — USB JTAG/serial debug unit ★";
    QTest::newRow("espressif manufacturer without vid") << port("COM4", none, "Espressif") << 1 << "COM4 ★";
    // An empty description adds no dash: the label is the device and the star.
    QTest::newRow("esp32 in the product, any case, other vid")
        << port("/dev/ttyACM0", "", none, "ESP32-S3 DevKit", 0x1234) << 1 << "/dev/ttyACM0 ★";
    QTest::newRow("dash and star inside a description")
        << port("COM8", "Espressif — bridge ★ 2") << 1 << "COM8 — Espressif — bridge ★ 2 ★";
    QTest::newRow("ch340 description") << port("COM3", "USB-SERIAL CH340 (COM3)") << 2
                                       << "COM3 — USB-SERIAL CH340 (COM3)";
    QTest::newRow("cp2102n counts as cp210")
        << port("/dev/ttyUSB0", "CP2102N USB to UART Bridge Controller", "Silicon Labs", none, 0x10C4) << 2
        << "/dev/ttyUSB0 — CP2102N USB to UART Bridge Controller";
    // The words are searched in the fields joined by single blanks, skipping empty ones.
    QTest::newRow("usb jtag spans manufacturer and product") << port("COM6", "", "USB", "JTAG") << 2 << "COM6";
    // "USB-Serial" has a hyphen where a blank is needed, so nothing matches and the port falls to
    // rank 5.
    QTest::newRow("usb serial needs its blank") << port("COM9", "USB-Serial Device") << 5 << "COM9 — USB-Serial Device";
    QTest::newRow("non-usb port with nothing known") << plain("/dev/ttyS0") << 5 << "/dev/ttyS0";
}

// The priority's second member is the device itself, so ports of equal rank are ordered by name.
// Each label must also parse back to the exact device.
void TestPorts::ranks_and_labels_a_port()
{
    QFETCH(PortRecord, record);
    QFETCH(int, rank);
    QFETCH(QString, display);

    const auto priority = halvorn::_port_priority(record);
    QCOMPARE(priority.first, rank);
    QCOMPARE(priority.second, record.device);
    QCOMPARE(halvorn::display_text(record), display);
    QCOMPARE(halvorn::device_from_text(display), record.device);
}

// Ports are ordered by rank first, then by name.
void TestPorts::lists_likeliest_ports_first_data()
{
    QTest::addColumn<QList<PortRecord>>("records");
    QTest::addColumn<QStringList>("displays");

    QTest::newRow("no ports") << QList<PortRecord>{} << QStringList{};
    QTest::newRow("rank before name") << QList<PortRecord>{plain("COM1"), port("COM9", "CH340"),
                                                           port("COM8", none, "Espressif"),
                                                           port("COM2", none, none, none, ESPRESSIF_VID)}
                                      << QStringList{"COM2 ★", "COM8 ★", "COM9 — CH340", "COM1"};
    // Ordering is by character code, so "COM10" comes before "COM3" and capitals come before
    // "com0".
    QTest::newRow("names within a rank by character codes")
        << QList<PortRecord>{plain("COM3"), plain("COM10"), plain("COM1"), plain("com0")}
        << QStringList{"COM1", "COM10", "COM3", "com0"};
    // U+FFFD sorts before U+1F600 by code point, though not by UTF-16 unit.
    QTest::newRow("names by code point beyond the basic plane")
        << QList<PortRecord>{plain(QStringLiteral("port\U0001F600")), plain(QStringLiteral("port\uFFFD"))}
        << QStringList{QStringLiteral("port\uFFFD"), QStringLiteral("port\U0001F600")};
}

// Besides checking the order, every entry's label is checked to parse back to that entry's device.
void TestPorts::lists_likeliest_ports_first()
{
    QFETCH(QList<PortRecord>, records);
    QFETCH(QStringList, displays);

    QStringList shown;
    for (const PortEntry& entry : halvorn::rank_ports(records)) {
        QCOMPARE(halvorn::device_from_text(entry.display), entry.device);
        shown.append(entry.display);
    }
    QCOMPARE(shown, displays);
}

// `choose_entry` returns a label. The previous device must equal an entry's device exactly; when
// no entry matches, the first label is chosen, and an empty list yields "".
void TestPorts::chooses_the_shown_entry_data()
{
    QTest::addColumn<QList<PortEntry>>("entries");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("shown");

    const QList<PortEntry> entries{{"COM7", "COM7 ★"}, {"COM10", "COM10 — USB Serial"}, {"COM1", "COM1"}};
    QTest::newRow("previous still listed") << entries << "COM1"
                                           << "COM1";
    QTest::newRow("previous matched exactly, not by prefix") << entries << "COM10"
                                                             << "COM10 — USB Serial";
    QTest::newRow("previous vanished") << entries << "COM4"
                                       << "COM7 ★";
    // A label is not a device, so it matches nothing and the first entry is shown instead.
    QTest::newRow("previous given as display text") << entries << "COM10 — USB Serial"
                                                    << "COM7 ★";
    QTest::newRow("no previous") << entries << ""
                                 << "COM7 ★";
    QTest::newRow("no ports left") << QList<PortEntry>{} << "COM7"
                                   << "";
    QTest::newRow("no ports, no previous") << QList<PortEntry>{} << ""
                                           << "";
}

void TestPorts::chooses_the_shown_entry()
{
    QFETCH(QList<PortEntry>, entries);
    QFETCH(QString, previous);
    QFETCH(QString, shown);

    QCOMPARE(halvorn::choose_entry(entries, previous), shown);
}

// The text is trimmed and cut at the first " — " or " ★". For example, "COM8 — a — b ★ c ★" gives
// "COM8".
void TestPorts::parses_the_device_back_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("device");

    QTest::newRow("bare device") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("star") << "COM7 ★"
                          << "COM7";
    QTest::newRow("description") << "COM3 — USB-SERIAL CH340 (COM3)"
                                 << "COM3";
    QTest::newRow("dash and star in the description") << "COM8 — a — b ★ c ★"
                                                      << "COM8";
    QTest::newRow("surrounding white space") << " \t COM7 ★ \n"
                                             << "COM7";
    // The em dash has no blanks around it, so it is not a separator and the whole text is kept.
    QTest::newRow("dash without blanks is part of the name") << "COM5—x"
                                                             << "COM5—x";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only white space") << " \t\n"
                                      << "";
}

void TestPorts::parses_the_device_back()
{
    QFETCH(QString, text);
    QFETCH(QString, device);

    QCOMPARE(halvorn::device_from_text(text), device);
}

// This runs against the real machine, so it only checks properties that every listed port must
// have, not which ports exist.
void TestPorts::lists_this_machines_ports()
{
    const std::optional<QList<PortRecord>> ports = halvorn::SystemPortSource().list_ports();
#ifdef HALVORN_HAVE_SERIALPORT
    QVERIFY(ports.has_value());
    for (const PortRecord& record : *ports) {
        QVERIFY2(!record.device.isEmpty(), "a listed port has no device name");
        // A port from the system listing must never carry a product.
        QVERIFY2(!record.product.has_value(), qPrintable(record.device));
#ifdef Q_OS_WIN
        // On Windows esptool is given the port's COM name, never a device path.
        QVERIFY2(QRegularExpression("^COM[1-9][0-9]*$").match(record.device).hasMatch(), qPrintable(record.device));
#else
        // Outside Windows esptool is given the device file, not the bare port name.
        QVERIFY2(record.device.startsWith(QLatin1Char('/')), qPrintable(record.device));
#endif
    }
#else
    // A build without the serial port module must report no listing at all, which is distinct from
    // an empty one.
    QVERIFY(!ports.has_value());
#endif
}

// Each block uses a fresh source, so its counts start from zero.
void TestPorts::prefetches_the_first_listing()
{
    const auto source = std::make_shared<const CountingSource>();
    {
        // QTRY_COMPARE polls for up to 5000 ms until the background listing has counted one.
        const halvorn::PrefetchedPorts ports(source);
        // The first listing runs at once, on a thread of its own, before anyone asks.
        QTRY_COMPARE_WITH_TIMEOUT(source->listings.load(), 1, 5000);
        QVERIFY(source->last_thread.load() != std::this_thread::get_id());
        // Asking hands it over, then every question lists anew, here on the asking thread.
        QCOMPARE(ports.list_ports()->first().device, QString("COM1"));
        QCOMPARE(ports.list_ports()->first().device, QString("COM2"));
        QCOMPARE(source->last_thread.load(), std::this_thread::get_id());
        QCOMPARE(ports.list_ports()->first().device, QString("COM3"));
    }
    {
        // Asked before the listing is done, it waits for that listing rather than starting another.
        const auto slow = std::make_shared<const CountingSource>();
        const halvorn::PrefetchedPorts ports(slow);
        // This question comes within the 50 ms pause, so a count of 1 afterwards proves that it
        // waited for the prefetch instead of starting a second listing.
        QCOMPARE(ports.list_ports()->first().device, QString("COM1"));
        QCOMPARE(slow->listings.load(), 1);
    }
    {
        // Never asked: going away waits for the listing under way.
        const auto unasked = std::make_shared<const CountingSource>();
        {
            const halvorn::PrefetchedPorts ports(unasked);
        }
        // A count of 1 once the object is gone shows that the destructor waited for the prefetch
        // to finish.
        QCOMPARE(unasked->listings.load(), 1);
    }
    {
        // Its maker drops the source at once: the prefetch and the later listings hold it.
        auto dropped = std::make_shared<const CountingSource>();
        const std::weak_ptr<const CountingSource> seen = dropped;
        // The exchange hands over the only owner and leaves the local empty. The weak pointer
        // staying alive afterwards shows that the object keeps a strong reference.
        const halvorn::PrefetchedPorts ports(std::exchange(dropped, nullptr));
        QCOMPARE(ports.list_ports()->first().device, QString("COM1"));
        QCOMPARE(ports.list_ports()->first().device, QString("COM2"));
        QVERIFY(!seen.expired());
    }
}

// Windows names compare without regard to case and without the "\\.\" prefix. Other systems
// resolve ".", "..", doubled slashes and links, and case matters. Network URLs match with the host
// in any case.
void TestPorts::one_board_two_names_data()
{
    QTest::addColumn<QString>("one");  // "LINK" and "FILE" stand for a device file and a link to it
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
#ifdef Q_OS_WIN
    QTest::newRow("letter case") << "COM5"
                                 << "com5" << true;
    QTest::newRow("device prefix") << "\\\\.\\COM12"
                                   << "COM12" << true;
    QTest::newRow("two boards") << "COM5"
                                << "COM15" << false;
#else
    QTest::newRow("through ..") << "/dev/ttyACM0"
                                << "/dev/../dev/ttyACM0" << true;
    QTest::newRow("doubled slashes and .") << "/dev/ttyACM0"
                                           << "//dev/./ttyACM0" << true;
    QTest::newRow("a link to the device") << "FILE"
                                          << "LINK" << true;
    QTest::newRow("letter case counts") << "/dev/ttyACM0"
                                        << "/dev/TTYACM0" << false;
    QTest::newRow("two boards") << "/dev/ttyACM0"
                                << "/dev/ttyACM1" << false;
#endif
    QTest::newRow("network port's host in any case") << "rfc2217://Station-3.local:4000?ign_set_control"
                                                     << "rfc2217://station-3.LOCAL:4000?ign_set_control" << true;
    QTest::newRow("network ports of two hosts") << "socket://station-3:4000"
                                                << "socket://station-4:4000" << false;
}

void TestPorts::one_board_two_names()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, same);
#ifndef Q_OS_WIN
    // The folder is removed after each row, so every row gets new files.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ttyACM7"));
    const QString link = dir.filePath(QStringLiteral("usb-Espressif_USB_JTAG_serial_debug_unit-if00"));
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(file, link));
    // The placeholders are swapped for real paths, so the link row compares a symlink with the
    // file it points to.
    for (QString* name : {&one, &other})
        *name = *name == QLatin1String("FILE") ? file : *name == QLatin1String("LINK") ? link : *name;
#endif
    QCOMPARE(halvorn::same_port(one, other), same);
    // The unrelated first name makes `contains_port` succeed only through the second one.
    QCOMPARE(halvorn::contains_port({QStringLiteral("/dev/ttyUSB9"), one}, other), same);
}

// Example: "1-1.2:1.0" is an interface of the device at seat "1-1.2". A bridge's ttyUSB0 sits one
// level below its interface, yet it yields the same kind of seat.
void TestPorts::seat_in_sysfs_data()
{
    // The tty's folder under devices/ (where class/tty/NAME leads), its "device" link from there,
    // and the seat found. Laid out as Linux lays out /sys.
    QTest::addColumn<QString>("tty_folder");
    QTest::addColumn<QString>("device_link");
    QTest::addColumn<QString>("seat");  // empty: none
    QTest::newRow("the chip's own USB, behind a hub") << "pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/tty/ttyACM0"
                                                      << "../../../1-1.2:1.0"
                                                      << "1-1.2";
    QTest::newRow("on a root port") << "pci0000:00/0000:00:14.0/usb3/3-4/3-4:1.0/tty/ttyACM0"
                                    << "../../../3-4:1.0"
                                    << "3-4";
    QTest::newRow("a USB-serial bridge: the port below its interface")
        << "pci0000:00/0000:00:14.0/usb1/1-1/1-1.4/1-1.4.3/1-1.4.3:1.0/ttyUSB0/tty/ttyUSB0"
        << "../../../ttyUSB0"
        << "1-1.4.3";
    QTest::newRow("a port that is no USB device") << "platform/serial8250/tty/ttyS0"
                                                  << "../../../serial8250"
                                                  << "";
    QTest::newRow("no device link") << "virtual/tty/ttyACM0"
                                    << ""
                                    << "";
    QTest::newRow("no such tty") << ""
                                 << ""
                                 << "";
}

// The test builds devices/<tty_folder>, links class/tty/<name> to it, and adds the relative
// "device" link whenever one is given.
void TestPorts::seat_in_sysfs()
{
    QFETCH(QString, tty_folder);
    QFETCH(QString, device_link);
    QFETCH(QString, seat);
    // A port the system does not know has no seat anywhere (on Windows: none of its ports is COM999).
    QVERIFY(!halvorn::windows_seat(QStringLiteral("COM999")));
#ifdef Q_OS_WIN
    // QSKIP ends each row here on Windows, so the sysfs part runs only elsewhere.
    QSKIP("a sysfs tree needs the links Linux makes");
#endif
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    QVERIFY(QDir(sysfs.path()).mkpath(QStringLiteral("class/tty")));
    if (!tty_folder.isEmpty()) {
        const QString folder = sysfs.path() + QStringLiteral("/devices/") + tty_folder;
        QVERIFY(QDir().mkpath(folder));
        const QString tty_name = QFileInfo(folder).fileName();
        QVERIFY(QFile::link(folder, sysfs.path() + QStringLiteral("/class/tty/") + tty_name));
        if (!device_link.isEmpty()) {
            // The target is created so that the link resolves. For example,
            // .../1-1.2/1-1.2:1.0/tty/ttyACM0 followed by ../../../1-1.2:1.0 cleans to
            // .../1-1.2/1-1.2:1.0.
            QVERIFY(QDir().mkpath(QDir::cleanPath(folder + QLatin1Char('/') + device_link)));
            QVERIFY(QFile::link(device_link, folder + QStringLiteral("/device")));
        }
        // `value_or` turns "no seat" into an empty string, which matches the rows that expect
        // none.
        QCOMPARE(halvorn::seat_in_sysfs(sysfs.path(), tty_name).value_or(QString()), seat);
    }
    // A name with no entry under class/tty must give no seat, even in a valid tree.
    QVERIFY(!halvorn::seat_in_sysfs(sysfs.path(), QStringLiteral("ttyNONE")));
}

// QTEST_GUILESS_MAIN supplies a main that runs every slot without a GUI application.
QTEST_GUILESS_MAIN(TestPorts)
#include "test_ports.moc"
