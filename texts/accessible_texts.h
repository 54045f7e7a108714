// SPDX-License-Identifier: MIT
// The texts only assistive technology reads out (names and descriptions of the window's parts), in
// Russian ("ru") and English ("en"). They stand beside the catalogue and change none of its texts.
#pragma once

#include "texts/catalogue.h"

namespace halvorn {

// Language code -> (text key -> text). Both languages hold the same keys.
extern const QHash<QString, TextTable> ACCESSIBLE_TEXTS;

// The accessible text of `key` in `lang`; asking for one the table lacks is a programming error.
QString accessible_text(const QString& lang, const QString& key);

}  // namespace halvorn
