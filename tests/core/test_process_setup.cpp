// SPDX-License-Identifier: MIT
// What both programs set up before anything else runs: the time zone named so that glibc loads it
// once, PCRE2's JIT off on Windows, and a setting the user made left as it is.
//
// | case        | what it guards                                                              |
// |-------------|-----------------------------------------------------------------------------|
// | environment | TZ and QT_ENABLE_REGEXP_JIT after set_up_process(), unset or set before     |
// | at_start    | every test executable is set up so as it starts, as the programs' main is   |
#include "core/process_setup.h"

#include <QTest>

#include <optional>

using namespace halvorn;

namespace {

std::optional<QByteArray> variable(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void set_variable(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

#ifdef __GLIBC__
constexpr bool GLIBC = true;
#else
constexpr bool GLIBC = false;
#endif
#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

}  // namespace

Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestProcessSetup : public QObject {
    Q_OBJECT

private slots:
    void at_start()
    {
        // Before any case here changes them (tests/support/process_setup_at_start.cpp).
        if (GLIBC)
            QVERIFY(qEnvironmentVariableIsSet("TZ"));
        if (WINDOWS)
            QVERIFY(qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"));
    }

    void environment_data()
    {
        using Value = std::optional<QByteArray>;
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Value>("before");
        QTest::addColumn<Value>("after");
        QTest::newRow("time zone unset") << QByteArray("TZ") << Value() << (GLIBC ? Value(":/etc/localtime") : Value());
        QTest::newRow("time zone the user set") << QByteArray("TZ") << Value("Europe/Oslo") << Value("Europe/Oslo");
        QTest::newRow("JIT unset") << QByteArray("QT_ENABLE_REGEXP_JIT") << Value() << (WINDOWS ? Value("0") : Value());
        QTest::newRow("JIT the user set") << QByteArray("QT_ENABLE_REGEXP_JIT") << Value("1") << Value("1");
    }

    void environment()
    {
        QFETCH(QByteArray, name);
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(std::optional<QByteArray>, after);
        const std::optional<QByteArray> saved = variable(name.constData());
        set_variable(name.constData(), before);
        set_up_process();
        const std::optional<QByteArray> found = variable(name.constData());
        set_variable(name.constData(), saved);
        QCOMPARE(found, after);
    }
};

QTEST_GUILESS_MAIN(TestProcessSetup)
#include "test_process_setup.moc"
