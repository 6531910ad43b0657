/*
 * Formats a date-time for display: invalid gives empty text, and 2009-01-01 00:00:00 gives
 * 2009-01-01.
 */
#include "core/DateText.h"

namespace velk::DateText {

QString format(const QDateTime& t)
{
    if (!t.isValid())
        return {};
    if (t.time() == QTime(0, 0))
        return t.date().toString(QStringLiteral("yyyy-MM-dd"));
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace velk::DateText
