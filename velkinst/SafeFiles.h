#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace velk::SafeFiles {

enum class Existing
{
    Replace, // a program or an entry of this installation: the new one takes its place
    Keep     // a library already there is never replaced
};

enum class Folder
{
    System, // the machine's own folders: made when missing
    User    // a user's folder: never made, and what lands in it belongs to its owner
};

// Puts the bytes into the folder under the name, written whole beside it and renamed into place.
// It acts only on what it opened: no symlink at the name or at the folder is followed, and the
// rights and the owner are set on the new file itself before anyone can reach it. False when
// nothing could be put there; true for a kept file that was there already.
bool put(const QString& folder, const QString& name, const QByteArray& bytes, mode_t mode, Existing existing,
         Folder kind);

// A file's bytes, read without following a symlink at its name; empty when it cannot be read.
QByteArray read(const QString& path, bool* ok);

} // namespace velk::SafeFiles
