#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace velk::bench {

// One "name value unit" line on standard output, at once.
inline void figure(const QString& name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name.toUtf8().constData(), value, unit);
    std::fflush(stdout);
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Median, min and max of a series, each as a figure of its own.
inline void series(const QString& name, QList<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    figure(name, values.at(values.size() / 2), unit);
    figure(name + QStringLiteral("_min"), values.first(), unit);
    figure(name + QStringLiteral("_max"), values.last(), unit);
}

} // namespace velk::bench
