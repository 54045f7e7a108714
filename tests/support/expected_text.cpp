#include "tests/support/expected_text.h"

namespace halvorn::test {

bool matches(const QString& actual, const QString& expected)
{
    const qsizetype tilde = expected.indexOf(QLatin1Char('~'));
    if (tilde < 0)
        return actual == expected;
    const QString head = expected.left(tilde);
    return actual.startsWith(head) && actual.mid(head.size()).contains(expected.mid(tilde + 1));
}

}  // namespace halvorn::test
