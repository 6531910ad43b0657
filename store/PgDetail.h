#pragma once

#include "base/Log.h"
#include "base/Result.h"

#include <libpq-fe.h>

// What the PostgreSQL connection's statements and its streams both use.
namespace velk::detail {

// Clears a libpq result on every way out of a function.
struct ResultGuard
{
    PGresult* res = nullptr;
    ~ResultGuard() { PQclear(res); }
};

// A refused statement's kind: the catalog's send check names a sender or recipient that is no
// member by foreign_key_violation (the catalog has no foreign keys of its own).
inline ErrorKind kindOf(const PGresult* res)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state && qstrcmp(state, "23503") == 0 ? ErrorKind::MemberGone : ErrorKind::Database;
}

// A statement the server refused, for the log: its SQLSTATE, the server's words and the
// statement's opening words.
inline void logRefusal(const PGresult* res, const QString& sql, const QString& error)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    qCWarning(velkDb).noquote() << "statement refused: SQLSTATE" << (state ? state : "none") << "-"
                                << error.simplified() << "- in:" << Log::statementHead(sql);
}

} // namespace velk::detail
