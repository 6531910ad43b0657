#pragma once

#include "base/Result.h"

#include <QIODevice>
#include <QString>

#include <memory>

namespace velk {

// A file that appears in a folder under its name only once all of its bytes are written: never
// over anything already there, never through a symlink planted at the name, and without a
// half-written file left behind by a crash. Where the file system allows it the file has no name
// at all until it is placed; elsewhere it is a hidden ".velk-XXXXXX" beside the target, and stale
// ones of the same account are removed when the next one is made.
class NewFile final : public QIODevice
{
public:
    enum class Existing
    {
        None,    // nothing at the name
        OwnFile, // a plain file of this account (or of the folder's owner)
        Other    // a symlink, a folder, a device, or someone else's file
    };
    enum class Placed
    {
        Done,
        NameTaken, // something arrived at the name meanwhile; the new file is dropped
        Failed
    };

    // What the folder holds at the name, looked at without following a symlink.
    static Existing existing(const QString& folder, const QString& name);
    // A new file meant for the name; null when the folder cannot take one.
    static std::unique_ptr<NewFile> create(const QString& folder, const QString& name);

    ~NewFile() override;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool isSequential() const override { return true; }
    // A write that did not go through whole: a full disk, a quota, an I/O error.
    bool failed() const { return m_failed; }
    // Puts the finished file under its name; afterwards the device takes no more bytes.
    Placed place();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    NewFile(int dir, int fd, QByteArray name, QByteArray temp);
    Placed placeNamed();
    Placed placeByPlaceholder();

    int m_dir;
    int m_fd;
    QByteArray m_name;
    QByteArray m_temp; // empty while the file has no name of its own
    bool m_failed = false;
    bool m_placed = false;
};

} // namespace velk
