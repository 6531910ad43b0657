#pragma once

#include <QDateTime>
#include <QString>

namespace velk::DateText {

// A date and time in the workstation's form; the date alone at exactly midnight.
QString format(const QDateTime& t);

} // namespace velk::DateText
