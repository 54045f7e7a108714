// SPDX-License-Identifier: MIT
// The shared record's address as --report gives it: a PostgreSQL connection URI, told from a CSV
// file's path, and shown with its password masked.
#pragma once

#include <QString>

namespace halvorn {

// "postgresql://..." or "postgres://...", as libpq reads a connection URI.
bool is_database_uri(const QString& report);
// The URI with a password (in its user part or as a "password" parameter) replaced by "***": the
// only form in which a URI is ever printed, logged or written.
QString masked_uri(const QString& uri);
// `text` (libpq's words on `uri`, which may quote a piece of it) with the URI's password, as it
// stands in the URI and percent-decoded, replaced by "***".
QString without_password(const QString& text, const QString& uri);
// Where a station keeps the rows `uri`'s database has not taken yet when --spool names no file:
// in the user's state folder ($XDG_STATE_HOME, else ~/.local/state),
// halvorn-flash/record-<station>-<hash of the masked URI>.csv, one spool per station and database.
QString default_spool_path(const QString& uri, const QString& station);

}  // namespace halvorn
