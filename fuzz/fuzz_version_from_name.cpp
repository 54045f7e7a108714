// SPDX-License-Identifier: MIT
// version_from_name on arbitrary names: the label is the no-version mark exactly when the name
// holds no "v" + digits + ".digits" token, and otherwise such a token of the name, upper-cased.
#include "core/constants.h"
#include "core/package_rules.h"
#include "fuzz/fuzz_check.h"

#include <QRegularExpression>

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString label = version_from_name(name);

    static const QRegularExpression token(QStringLiteral("[vV][0-9]+(?:\\.[0-9]+)+"));
    static const QRegularExpression label_shape(QStringLiteral("\\AV[0-9]+(?:\\.[0-9]+)+\\z"));
    if (!token.match(name).hasMatch()) {
        FUZZ_CHECK(label == QString::fromUtf16(NO_VERSION));
        FUZZ_CHECK(!version_in(name));
        return 0;
    }
    FUZZ_CHECK(label_shape.match(label).hasMatch());
    FUZZ_CHECK(name.contains(label, Qt::CaseInsensitive));
    return 0;
}
