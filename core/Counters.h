#pragma once

#include "store/Connection.h"
#include "base/Result.h"

#include <QList>
#include <QString>

namespace velk {

// One numbering counter of `zjszk`: its key as read (padding kept) and its last number.
struct Counter
{
    QString key;
    qint64 number = 0;
};

// The counter table `zjszk`: every rule and statement about the document numbers.
namespace Counters {

// The one atomic read-and-advance of a counter: the new number, never beyond CounterLimit.
Result<int> advance(Connection& db, const QString& key);
// Every counter, in database order.
Result<QList<Counter>> list(Connection& db);
// The counters a new catalog starts with, each at zero.
Status seed(Connection& db);

} // namespace Counters
} // namespace velk
