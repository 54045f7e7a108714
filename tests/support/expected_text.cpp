// SPDX-License-Identifier: MIT
#include "tests/support/expected_text.h"

#include <QStringList>

namespace halvorn::test {

// Splitting on "~" gives the head and then the parts; with no "~" the whole text must match
// exactly.
bool matches(const QString& actual, const QString& expected)
{
    const QStringList parts = expected.split(QLatin1Char('~'));
    if (parts.size() == 1)
        return actual == expected;
    if (!actual.startsWith(parts.first()))
        return false;
    qsizetype at = parts.first().size();
    // Each search starts where the previous match ended, so parts must appear in order without
    // overlap: "a~b~c" against "axbyc" finds b at 2, then c at 4.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype found = actual.indexOf(parts[i], at);
        if (found < 0)
            return false;
        at = found + parts[i].size();
    }
    return true;
}

}  // namespace halvorn::test
