#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace velk {

// What went wrong, for a caller to switch on; the words of the database or the system travel
// beside it as the detail, for people only.
enum class ErrorKind
{
    NoError,
    Database,        // the server or its driver refused, or could not be reached
    PasswordRefused, // the server refused the login's password (SQLSTATE 28P01)
    DiskFull,        // the disk under the embedded catalog has no room left
    System,          // this machine failed a step that is not the database's (hashing a password)
    TooMany,         // more rows than a 16-bit count of the client holds
    PageOutOfRange,
    CounterExhausted, // the counter is at its limit, or has no row
    // Documents and their files
    DocumentMissing,
    FileExists,
    CannotRead,
    CannotWrite,
    NotPlainFile,
    ZeroLength,
    NoteNotStorable,
    TooLarge, // more bytes than the backend holds in a row; the detail names its ceiling
    BadName,
    // Members
    EmptyName,
    EmptyPassword,
    NameTooLong,
    NameNotStorable,
    Duplicate,
    MemberGone,
    EmptyOldPassword,
    EmptyNewPassword,
    WrongPassword,
    PasswordMismatch,
    Administrator, // the administrator is never deleted
    // The storage folder
    EmptyFolder,
    FolderTooLong,
    FolderNotStorable,
    FolderNotAbsolute, // a relative folder would name a place below each client's working folder
    NoStorageFolder,
    CannotCreateFolder,
    // The catalog
    NotEmbedded,   // a server keeps its catalog: its own tools back it up
    LayoutOlder,   // the catalog was made by an earlier release: velkadm upgrade brings it up
    LayoutNewer,   // the catalog was made by a later release than this program
    LayoutUnknown, // the tables are not those of any release
    CatalogExists, // a restore never goes over a catalog that is there
    CatalogInUse,  // a client has the embedded catalog open
    BadBackup,     // the file is no backup this program can restore
    // The connection settings: a value a read would cut (100 bytes)
    ServerTooLong,
    LoginTooLong,
    BadServer // a server value that no backend can read
};

// The outcome of every operation: a value, or the kind of failure and its detail. Never thrown,
// never shown.
template <typename T> class Result final
{
public:
    Result(T value) : m_value(std::move(value)) {}
    // A failure of the database, in its own words.
    static Result failure(QString detail) { return failure(ErrorKind::Database, std::move(detail)); }
    static Result failure(ErrorKind kind, QString detail = {})
    {
        Result r;
        r.m_kind = kind;
        r.m_error = std::move(detail);
        return r;
    }
    // Passes another operation's failure on, kind and detail as they are.
    template <typename U> static Result failure(const Result<U>& other)
    {
        return failure(other.kind(), other.error());
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    ErrorKind kind() const { return m_kind; }
    // The detail: the database's or the system's own words.
    const QString& error() const { return m_error; }

    // True only for a value equal to this one.
    friend bool operator==(const Result& r, const T& v) { return r.ok() && *r.m_value == v; }

private:
    Result() = default;
    std::optional<T> m_value;
    ErrorKind m_kind = ErrorKind::NoError;
    QString m_error;
};

template <> class Result<void> final
{
public:
    Result() = default;
    static Result failure(QString detail) { return failure(ErrorKind::Database, std::move(detail)); }
    static Result failure(ErrorKind kind, QString detail = {})
    {
        Result r;
        r.m_kind = kind;
        r.m_error = std::move(detail);
        return r;
    }
    template <typename U> static Result failure(const Result<U>& other)
    {
        return failure(other.kind(), other.error());
    }
    template <typename U> static Result from(const Result<U>& other)
    {
        return other.ok() ? Result() : failure(other.kind(), other.error());
    }

    bool ok() const { return m_kind == ErrorKind::NoError; }
    explicit operator bool() const { return ok(); }
    ErrorKind kind() const { return m_kind; }
    const QString& error() const { return m_error; }

private:
    ErrorKind m_kind = ErrorKind::NoError;
    QString m_error;
};

using Status = Result<void>;

} // namespace velk
