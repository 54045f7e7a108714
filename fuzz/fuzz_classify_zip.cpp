// SPDX-License-Identifier: MIT
// classify_zip on arbitrary member names, one a line: every role is exactly one of selected,
// missing or duplicated, and what is selected really is the one member of its role.
#include "core/package_rules.h"
#include "fuzz/fuzz_check.h"

#include <QByteArray>

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList names;
    for (const QByteArray& line : bytes.split('\n'))
        names.append(QString::fromUtf8(line));

    const PackageCheck check = classify_zip(names);

    int selected = 0;
    qsizetype next_duplicate = 0;
    qsizetype next_missing = 0;
    for (const ImageRoleInfo& info : IMAGE_ROLES) {
        QStringList members;
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1Char('/')) && role_of(base_name(name).toLower()) == info.role)
                members.append(name);
        }
        const auto& member = check.member(info.role);
        if (members.isEmpty()) {
            FUZZ_CHECK(!member);
            FUZZ_CHECK(check.missing.value(next_missing++) == info.role);
        } else if (members.size() == 1) {
            FUZZ_CHECK(member && *member == members.first());
            ++selected;
        } else {
            FUZZ_CHECK(!member);
            const QString line = QLatin1String(info.key) + QLatin1String(": ") + members.join(QLatin1String(", "));
            FUZZ_CHECK(check.duplicates.value(next_duplicate++) == line);
        }
    }
    FUZZ_CHECK(next_missing == check.missing.size());
    FUZZ_CHECK(next_duplicate == check.duplicates.size());
    FUZZ_CHECK(check.complete() == (selected == 4));
    return 0;
}
