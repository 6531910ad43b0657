#pragma once

#include <QString>

namespace velk {

// One running client per user and machine: a lock on a file in the user's runtime folder. The
// system releases it when the process ends, so a crashed copy never leaves it stuck.
class SingleInstance final
{
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock.
    bool acquire();
    // In the user's runtime folder, else in a folder of the user's own under the temporary
    // folder; empty (no lock) when neither is the user's alone.
    static QString lockPath(const QString& name);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace velk
