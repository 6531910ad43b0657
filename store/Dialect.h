#pragma once

#include <QString>
#include <QStringList>

namespace velk {

// The few statements that differ between the backends; everything else is common SQL with `?`.
class Dialect
{
public:
    virtual ~Dialect() = default;

    // The statement that creates one of the four tables (yfk, zjsys, zjszk, zjzj), as the first
    // release made it; what later layouts add comes with their steps (CatalogLayout).
    virtual QStringList createTable(const QString& table) const = 0;
    // Whether a table or view of this name exists: one row when it does. The name is the parameter.
    virtual QString tableExists() const;
    // What a new catalog is given before anything is written into it; nothing where a catalog is
    // the server's.
    virtual QStringList prepareCatalog() const { return {}; }
    // The lists' and the notifier's indexes, made where missing.
    virtual QStringList layoutIndexes() const;
    // The table of the bytes beside their rows and what keeps it in step, made where missing;
    // empty where the bytes come with the rights (PostgreSQL) or stay in the row.
    virtual QStringList bytesTable() const { return {}; }
    // Whether a current catalog keeps the bytes in BytesTable.
    virtual bool bytesApart() const { return false; }
    // The layout's own record, and on PostgreSQL the kept password verifiers that a backup takes
    // along, with the member functions that keep them, as layout 3 made them.
    virtual QStringList layoutRecord(const QString& catalog) const;
    // The checks on every document's title that layout 4 adds where they are not part of the
    // rights (Postgres has them among its own).
    virtual QStringList titleChecks() const { return {}; }
    // The server's current time as one value, to the minute.
    virtual QString serverTime() const = 0;
    // One text naming the server that answered: its product, version and, for a network server,
    // its address.
    virtual QString serverVersion() const = 0;
    virtual QString emptyTable(const QString& table) const = 0;
    // Starts a transaction that will write, taking the write lock at once where that matters.
    virtual QString beginWrite() const = 0;
    // Inside a write transaction: keeps other writers of the table out until it ends, so that a
    // check and the change it allows are one unit. Empty where the transaction already does that.
    virtual QString lockTableForWrite(const QString& table) const = 0;

    // One atomic step of a counter; it returns the new value, or no row at the ceiling, for no key,
    // or for a key that more than one row holds (which then all stay as they were).
    virtual QString advanceCounter() const;
    // Whether the server draws a send's numbers itself, in the step that stores its row
    // (Connection::sendDrawn), so that no member draws a number it does not use.
    virtual bool drawsOnSend() const { return false; }
    // Inside a write transaction: the member's row, kept from being deleted until the transaction
    // ends, so that a document is stored only for a sender and a recipient who exist. Empty where
    // the document's own insert does that (PostgreSQL with rights).
    virtual QString lockMember() const;
    // A condition that `lch` is one of a list given as one parameter (`{1,2,3}`), so that any
    // number of documents is marked by one statement; empty where the list is spelt out instead.
    virtual QString flowNumberInList() const { return {}; }
    // A number of the catalog's that moves whenever another connection commits a change, read
    // without touching any table; empty where there is none.
    virtual QString changeCounter() const { return {}; }
    // The most bytes a document may have on this backend, beside the given bytes of the row's text.
    virtual qint64 maxDocumentBytes(qint64 rowTextBytes) const;
    // The seeding statement for one counter key, as the setup runs it.
    virtual QString seedCounter(const QString& key) const;
    // The end of a query that takes one page of rows after its ORDER BY; the rows skipped are its
    // last parameter.
    virtual QString page(int rows) const;
    // True where a text column holds more than blanks.
    virtual QString holdsText(const QString& column) const;
    // The number of bytes of a binary column.
    virtual QString byteLength(const QString& column) const;
    // On a connection to the server that names no catalog; empty where a catalog is a file.
    virtual QString createCatalog(const QString&) const { return {}; }
    virtual QString dropCatalog(const QString&) const { return {}; }

    // The member row without its hash, as the welcome panel reads the member's own.
    virtual QString memberRow() const;
    // Where the server keeps the rights itself (Roles::enforced): the roles, grants, policies and
    // functions that layout 2 gave a catalog, run by the login that created it. They stay as that
    // layout had them, so that every catalog passes through the same layouts; the later steps
    // replace what they change.
    virtual QStringList firstRights(const QString& /*catalog*/, const QString& /*adminVerifier*/,
                                    const QString& /*workstationVerifier*/) const
    {
        return {};
    }
    // The rights as this release keeps them (layout 4), over layout 3's; each statement may run
    // again on a catalog that has them. The verifiers are the passwords as the server stores them,
    // for a role not there yet (an empty one leaves it without a password); the counts are the most
    // sessions the workstation login and each member's role may hold.
    virtual QStringList secureCatalog(const QString& /*catalog*/, const QString& /*adminVerifier*/,
                                      const QString& /*workstationVerifier*/, int /*workstationConnections*/,
                                      int /*memberConnections*/) const
    {
        return {};
    }
    // Where a query tells whether the catalog's roles may still create large objects (a catalog
    // secured by a login that could not close them); empty elsewhere.
    virtual QString largeObjectsOpen(const QString&) const { return {}; }

    // The changes a member may not make itself where the server keeps the rights: each is one
    // call of the catalog's function, which yields the rows it changed (Connection::change).
    enum class Change
    {
        MarkRead,      // flow number
        MarkAnnounced, // recipient, flow numbers as one list
        Remove,        // flow number: the recipient's, or any for the administrator
        ClearInbox,    // recipient
        Withdraw,      // flow number, while unread
        WithdrawAll,   // sender
        Purge,         // sent before
        SetFolder,     // folder
        RecordLogin,   // member, computer
        OwnHash        // member, hash
    };
    // The call for one change; empty where members change the tables themselves.
    virtual QString change(Change) const { return {}; }
    // Drops the roles of a catalog that is gone; run on the server after the catalog's drop.
    virtual QString dropRoles(const QString&) const { return {}; }
    // A member added with its role, in one step: name, hash, verifier; yields false for a
    // duplicate name. Empty where members have no roles.
    virtual QString addMemberWithRole() const { return {}; }
    // A member and its role removed in one step: name; yields whether the row was there.
    virtual QString removeMemberWithRole() const { return {}; }
    // A member's password and its role's set in one step: name, hash, verifier; yields whether the
    // row was there.
    virtual QString setMemberPassword() const { return {}; }

    // The partial index behind the notifier's question; its condition is written as the question's.
    static QString unannouncedIndex();
    // The indexes behind the lists' order, the recipient's inbox and the sender's outbox.
    static QStringList listIndexes();
    // Where the catalog records its layout, and where PostgreSQL keeps the roles' verifiers.
    static constexpr const char* LayoutTable = "velk_layout";
    static constexpr const char* VerifierTable = "velk_verifier";
    static const QStringList& tables();

    // Where a catalog made by this version keeps each document's bytes, by flow number
    // (SQLite, and PostgreSQL with rights).
    static constexpr const char* BytesTable = "zjsysbz";
};

class SqliteDialect final : public Dialect
{
public:
    QStringList createTable(const QString& table) const override;
    QString tableExists() const override;
    QStringList prepareCatalog() const override;
    QStringList bytesTable() const override;
    bool bytesApart() const override { return true; }
    QString serverTime() const override;
    QString serverVersion() const override;
    QString emptyTable(const QString& table) const override;
    QString beginWrite() const override;
    QString lockTableForWrite(const QString& table) const override;
    QString changeCounter() const override { return QStringLiteral("PRAGMA data_version"); }
    qint64 maxDocumentBytes(qint64 rowTextBytes) const override;

    // The triggers that refuse a title other than the row's flow number, "_" and a file name, on
    // insert and on a change of the title or the number.
    QStringList titleChecks() const override;
    static constexpr const char* TitleTrigger = "zjsys_title";
};

class PostgresDialect final : public Dialect
{
public:
    // With rights, the statements of a catalog whose members work as roles of their own (libpq);
    // without, the single-login catalog that other drivers reach.
    explicit PostgresDialect(bool rights) : m_rights(rights) {}
    // A name as a quoted identifier, whatever characters it holds.
    static QString identifier(const QString& name);

    QStringList createTable(const QString& table) const override;
    QString tableExists() const override;
    QStringList layoutIndexes() const override;
    bool bytesApart() const override { return m_rights; }
    QStringList layoutRecord(const QString& catalog) const override;
    QString serverTime() const override;
    QString serverVersion() const override;
    QString emptyTable(const QString& table) const override;
    QString beginWrite() const override;
    QString lockTableForWrite(const QString& table) const override;
    QString lockMember() const override;
    bool drawsOnSend() const override { return m_rights; }
    QString flowNumberInList() const override { return QStringLiteral("lch = ANY (?::integer[])"); }
    QString createCatalog(const QString& catalog) const override;
    QString dropCatalog(const QString& catalog) const override;
    QString memberRow() const override;
    QStringList firstRights(const QString& catalog, const QString& adminVerifier,
                            const QString& workstationVerifier) const override;
    QStringList secureCatalog(const QString& catalog, const QString& adminVerifier,
                              const QString& workstationVerifier, int workstationConnections,
                              int memberConnections) const override;
    QString largeObjectsOpen(const QString& catalog) const override;
    QString change(Change which) const override;
    QString dropRoles(const QString& catalog) const override;
    QString addMemberWithRole() const override;
    QString removeMemberWithRole() const override;
    QString setMemberPassword() const override;

private:
    bool m_rights;
};

// Transact-SQL, for SQL Server: the system's own statements, word for word.
class SqlServerDialect final : public Dialect
{
public:
    QStringList createTable(const QString& table) const override;
    QString tableExists() const override;
    QStringList layoutIndexes() const override { return {}; }
    QString serverTime() const override;
    QString serverVersion() const override;
    QString emptyTable(const QString& table) const override;
    QString beginWrite() const override;
    QString lockTableForWrite(const QString& table) const override;
    QString advanceCounter() const override;
    QString lockMember() const override;
    qint64 maxDocumentBytes(qint64 rowTextBytes) const override;
    QString seedCounter(const QString& key) const override;
    QString page(int rows) const override;
    QString holdsText(const QString& column) const override;
    QString byteLength(const QString& column) const override;

    QString createCatalog(const QString& catalog) const override;
    QString dropCatalog(const QString& catalog) const override;
};

} // namespace velk
