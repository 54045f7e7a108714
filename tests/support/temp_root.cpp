// SPDX-License-Identifier: MIT
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace halvorn::test {

void use_temp_root(const QString& folder)
{
    qputenv("TMPDIR", QFile::encodeName(folder));
#ifdef _WIN32
    // Through the wide API: qputenv goes through the ANSI code page, which drops Cyrillic letters.
    const std::wstring native = QDir::toNativeSeparators(folder).toStdWString();
    _wputenv_s(L"TEMP", native.c_str());
    _wputenv_s(L"TMP", native.c_str());
#else
    qputenv("TEMP", QFile::encodeName(folder));
    qputenv("TMP", QFile::encodeName(folder));
#endif
}

QStringList job_leftovers(const QString& temp_root)
{
    return QDir(temp_root).entryList({QStringLiteral("halvorn_flash_*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace halvorn::test
