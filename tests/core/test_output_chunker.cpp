// SPDX-License-Identifier: MIT
// Cutting tool output into log chunks and reading percentages, fed strings.
//
// | case        | what it guards                                                             |
// |-------------|----------------------------------------------------------------------------|
// | chunks      | cuts at CR, LF and 160 code points; CR shown as LF; percentages in the     |
// |             | write phase only, clamped, one per number; the unterminated rest unscanned |
// | feeds_split | the same text fed in pieces gives the same messages                        |
// | decode      | UTF-8 split anywhere stays whole; bad and unfinished bytes become U+FFFD   |
// | copies_across_threads | chunks made on one thread and dropped on another read as made    |
// | queue_order | messages come out in the order put, across the queue's growth and wrap     |
#include "core/output_chunker.h"
#include "core/ui_message.h"
#include "core/utf8_stream.h"
#include "tests/support/fake_tool.h"

#include <QTest>

#include <optional>
#include <thread>
#include <vector>

using namespace halvorn;
using halvorn::test::describe;
using halvorn::test::take_all;

namespace {

QStringList run(const QString& text, bool flash, const QList<qsizetype>& cuts = {})
{
    UiQueue queue;
    OutputChunker chunker(queue, flash);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        chunker.feed(QStringView(text).mid(from, cut - from));
        from = cut;
    }
    chunker.feed(QStringView(text).mid(from));
    chunker.finish();
    return describe(take_all(queue));
}

}  // namespace

class TestOutputChunker : public QObject {
    Q_OBJECT

private slots:
    void chunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flash");
        QTest::addColumn<QStringList>("expected");

        const QString a160(160, QLatin1Char('a'));
        QTest::newRow("percentage ending in CR")
            << "Writing 42.5%\r" << true << QStringList{"log:Writing 42.5%\n", "progress:44.1"};
        QTest::newRow("over 100 clamps to 97") << "150%\n" << true << QStringList{"log:150%\n", "progress:97"};
        QTest::newRow("check phase reads no percentages") << "150%\n" << false << QStringList{"log:150%\n"};
        QTest::newRow("0 and 100") << "0% then 100%\n"
                                   << true << QStringList{"log:0% then 100%\n", "progress:5", "progress:97"};
        QTest::newRow("CR LF gives two messages") << "done\r\n" << false << QStringList{"log:done\n", "log:\n"};
        QTest::newRow("a number needs a digit before its dot")
            << "x.5% 1.2.3%\n"
            << true << QStringList{"log:x.5% 1.2.3%\n", "progress:9.6", "progress:7.116"};
        QTest::newRow("rest at end of output is not scanned") << "50%" << true << QStringList{"log:50%"};
        QTest::newRow("400 characters: 160, 160, rest")
            << QString(400, QLatin1Char('b')) << false
            << QStringList{"log:" + QString(160, QLatin1Char('b')), "log:" + QString(160, QLatin1Char('b')),
                           "log:" + QString(80, QLatin1Char('b'))};
        QTest::newRow("percentage split by a chunk boundary read from the later part")
            << QString(158, QLatin1Char('a')) + "12.5%\n"
            << true << QStringList{"log:" + QString(158, QLatin1Char('a')) + "12", "log:.5%\n", "progress:9.6"};
        // A character outside the BMP is one character even though it takes two UTF-16 units.
        QTest::newRow("code points, not UTF-16 units") << QString(159, QLatin1Char('a')) + QString::fromUtf8("😀") +
                "z" << false << QStringList{"log:" + QString(159, QLatin1Char('a')) + QString::fromUtf8("😀"), "log:z"};
        QTest::newRow("exactly 160 then a line feed") << a160 + "\n" << false << QStringList{"log:" + a160, "log:\n"};
        QTest::newRow("empty output") << "" << true << QStringList{};
    }

    void chunks()
    {
        QFETCH(QString, text);
        QFETCH(bool, flash);
        QFETCH(QStringList, expected);
        QCOMPARE(run(text, flash), expected);
    }

    void feeds_split()
    {
        const QString text = QString::fromUtf8("Writing at 0x0 [==>   ]  9.3% 1/2 bytes...\r\n") +
            QString(300, QLatin1Char('z')) + QString::fromUtf8("Ура 😀 100.0%\r");
        const QStringList whole = run(text, true);
        for (const qsizetype step : {1, 7, 160}) {
            QList<qsizetype> cuts;
            for (qsizetype at = step; at < text.size(); at += step) {
                // Qt's decoder never hands over half a surrogate pair, so neither do we.
                if (!text.at(at).isLowSurrogate())
                    cuts.append(at);
            }
            QCOMPARE(run(text, true, cuts), whole);
        }
    }

    void decode_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two-byte split") << QList<QByteArray>{"\xd0", "\x9f!"} << QString::fromUtf8("П!");
        QTest::newRow("three-byte over three reads")
            << QList<QByteArray>{"\xe2", "\x82", "\xac"} << QString::fromUtf8("€");
        QTest::newRow("four-byte split") << QList<QByteArray>{"a\xf0\x9f", "\x98\x80"} << QString::fromUtf8("a😀");
        QTest::newRow("unfinished, then ASCII keeps the ASCII")
            << QList<QByteArray>{"\xe2\x82", "A"} << QString::fromUtf8(QByteArray("\xe2\x82") + "A");
        QTest::newRow("unfinished at the end") << QList<QByteArray>{"ok", "\xe2\x82"} << QString::fromUtf8("ok\uFFFD");
        QTest::newRow("bad lead byte") << QList<QByteArray>{"\xff", "x"} << QString::fromUtf8("\uFFFDx");
        QTest::newRow("stray continuation bytes")
            << QList<QByteArray>{"\x80\x80", "\x80"} << QString::fromUtf8(QByteArray("\x80\x80\x80"));
    }

    void decode()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, expected);
        Utf8StreamDecoder decoder;
        QString out;
        for (const QByteArray& piece : pieces)
            out += decoder.decode(piece);
        out += decoder.finish();
        QCOMPARE(out, expected);
    }

    void copies_across_threads()
    {
        // As the job and the window: the chunker's thread makes the chunks, the reader takes and
        // drops them, at its own pace; every chunk reads as it was made.
        constexpr int LINES = 60000;
        const auto line_of = [](int i) { return QString::number(i).repeated(1 + i % 23) + QLatin1Char('\n'); };
        UiQueue queue;
        std::thread job([&] {
            OutputChunker chunker(queue, false);
            for (int i = 0; i < LINES; ++i)
                chunker.feed(line_of(i));
            chunker.finish();
        });
        int read = 0;
        while (read < LINES) {
            if (const std::optional<UiMessage> message = queue.try_take())
                QCOMPARE(message->text, line_of(read++));
            else
                std::this_thread::yield();
        }
        job.join();
        QVERIFY(queue.empty());
    }

    void queue_order()
    {
        // Taken in steps of three for every five put, so that the ring wraps before it grows.
        UiQueue queue;
        int put = 0;
        int taken = 0;
        std::vector<UiMessage> batch;
        while (put < 2000) {
            // One put alone, then a batch of the next ones.
            for (int i = 0; i < 5; ++i, ++put) {
                if (put % 7 == 0) {
                    queue.put_all(batch);
                    queue.put(UiMessageKind::log, QString::number(put));
                } else {
                    batch.push_back(UiMessage{UiMessageKind::log, QString::number(put)});
                }
            }
            queue.put_all(batch);
            QVERIFY(batch.empty());
            for (int i = 0; i < 3; ++i, ++taken)
                QCOMPARE(queue.try_take()->text, QString::number(taken));
        }
        while (const std::optional<UiMessage> message = queue.try_take())
            QCOMPARE(message->text, QString::number(taken++));
        QCOMPARE(taken, put);
        QVERIFY(queue.empty());
    }
};

QTEST_GUILESS_MAIN(TestOutputChunker)
#include "test_output_chunker.moc"
