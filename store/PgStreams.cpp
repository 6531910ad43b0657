#include "store/PgConnection.h"

#include "store/PgDetail.h"

#include <QIODevice>
#include <QtEndian>

#include <libpq-fe.h>

#include <optional>

namespace velk {

using detail::kindOf;
using detail::ResultGuard;

namespace {

// Small slices, several asked for at once: the server reads the next while this one is written out,
// and no slice is held twice (libpq's buffer and the result) for long.
constexpr qint64 SliceSize = 1024 * 1024;
constexpr int SlicesInFlight = 4;
constexpr qint64 SmallDocument = 2 * 1024 * 1024;
// Bytes a slow server stores in a second at the least, once a COPY has sent them all.
constexpr qint64 StoredPerSecond = 16 * 1024 * 1024;

// Microseconds since 2000-01-01 00:00, the binary form of a timestamp without time zone.
qint64 timestampMicros(const QDateTime& t)
{
    const qint64 days = t.date().toJulianDay() - QDate(2000, 1, 1).toJulianDay();
    return days * 86400LL * 1000000LL + qint64(t.time().msecsSinceStartOfDay()) * 1000LL;
}

void putInt16(QByteArray& buf, qint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    buf.append(b, 2);
}

void putInt32(QByteArray& buf, qint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    buf.append(b, 4);
}

void putField(QByteArray& buf, const QByteArray& value)
{
    putInt32(buf, qint32(value.size()));
    buf.append(value);
}

void putText(QByteArray& buf, const QString& text)
{
    putField(buf, text.toUtf8());
}

} // namespace

Result<PgConnection::Layout> PgConnection::layout()
{
    if (!m_layout) {
        const Result<QueryResult> r =
            query(QStringLiteral(
                      "SELECT to_regclass('zjsys_bytes') IS NOT NULL, to_regclass('zjsys_fs') IS NOT NULL"),
                  {});
        if (!r)
            return Result<Layout>::failure(r);
        m_layout = Layout{r->rows.first().at(0).toBool(), r->rows.first().at(1).toBool()};
    }
    return *m_layout;
}

Status PgConnection::copyBytes(int key, QIODevice& file, qint64 size, const Progress& progress)
{
    // The row's two fields: the key, then the file.
    QByteArray head;
    putInt16(head, 2);
    putInt32(head, 4);
    putInt32(head, key);
    return copyIn("COPY zjsysbz (lch, bz) FROM STDIN (FORMAT binary)", head, file, size, progress);
}

Status PgConnection::insertBytes(int lch, QIODevice& file, qint64 size)
{
    if (size > std::numeric_limits<qint32>::max() - 1)
        return Status::failure(QStringLiteral("文件太大"));
    return copyBytes(lch, file, size, {});
}

Result<int> PgConnection::sendDrawn(const DocumentDraft& draft, QIODevice& file, qint64 size,
                                    const Progress& progress)
{
    using R = Result<int>;
    if (size > std::numeric_limits<qint32>::max() - 1)
        return R::failure(QStringLiteral("文件太大"));
    // The bytes go in first, under a stage of the sender's own, while no counter is held: a long
    // document keeps no other send waiting.
    const Result<QueryResult> staged = query(QStringLiteral("SELECT velk_stage()"), {});
    if (!staged)
        return R::failure(staged);
    const int stage = staged->rows.first().first().toInt();
    const auto unstage = [this, stage](const auto& failure) {
        query(QStringLiteral("SELECT velk_unstage(?)"), {stage});
        return R::failure(failure.kind(), failure.error());
    };
    if (const Status copied = copyBytes(stage, file, size, progress); !copied)
        return unstage(copied);
    // Then the one short step, a transaction of its own: both numbers, the row, the bytes.
    const Result<QueryResult> sent =
        query(QStringLiteral("SELECT velk_send(?, ?, ?, ?, ?, ?, ?)"),
              {stage, draft.sender, draft.recipient, draft.type, draft.fileName, draft.note, draft.urgency});
    if (!sent)
        return unstage(sent);
    const QVariant lch = sent->rows.value(0).value(0);
    if (lch.isNull())
        return R::failure(ErrorKind::CounterExhausted, QStringLiteral("编号已用完或不存在"));
    return lch.toInt();
}

Status PgConnection::insertDocument(const DocumentRow& row, QIODevice& file, qint64 size,
                                    const Progress& progress)
{
    if (size > std::numeric_limits<qint32>::max() - 1)
        return Status::failure(QStringLiteral("文件太大"));
    const Result<Layout> shape = layout();
    if (!shape)
        return Status::from(shape);

    const QVariantList fields{row.lx,   row.lch, row.bt,
                              row.sm,   row.fjr, row.sjr,
                              row.wjlx, row.hj,  row.rq ? QVariant(*row.rq) : QVariant(),
                              row.yd,   row.zd};
    // Into the table itself, as the catalog's owner may; into the sending view of an earlier
    // layout, whose trigger checks the row for the server.
    const QString into =
        QStringLiteral(
            "INSERT INTO %1 (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd%2) VALUES (?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?%3)")
            .arg(shape->sendView ? QStringLiteral("zjsys_fs") : QStringLiteral("zjsys"));

    if (shape->bytesApart) {
        // The bytes first, streamed beside the row whatever their size (into a plain table COPY
        // is the cheapest way in even for a small document), then the row, in one transaction
        // unless the caller's is open: bytes never stay without their row.
        const bool own = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        if (own) {
            if (const Result<qint64> begun = execute(QStringLiteral("BEGIN"), {}); !begun)
                return Status::from(begun);
        }
        Status done = copyBytes(row.lch, file, size, progress);
        if (done)
            done = Status::from(execute(into.arg(QString(), QString()), fields));
        if (own) {
            const Result<qint64> ended =
                execute(done ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"), {});
            if (done && !ended)
                return Status::from(ended);
        }
        return done;
    }

    // A catalog that keeps the bytes in the row itself. A small document goes in as one
    // parameter there: a COPY into the view costs the server more to start than the bytes take.
    if (size <= SmallDocument) {
        const QByteArray bytes = file.read(size);
        if (bytes.size() != size)
            return Status::failure(QStringLiteral("读取文件出错"));
        if (!file.atEnd() && !file.isSequential())
            return Status::failure(QStringLiteral("文件在发送时被改动"));
        const Result<qint64> inserted =
            execute(into.arg(QStringLiteral(", bz"), QStringLiteral(", ?")), fields + QVariantList{bytes});
        if (!inserted)
            return Status::from(inserted);
        if (progress)
            progress(size, size);
        return {};
    }
    // Binary COPY streams the bytes without ever holding the whole file; COPY is one statement,
    // so the row exists whole or not at all.
    QByteArray head;
    putInt16(head, 12);
    putText(head, row.lx);
    putInt32(head, 4);
    putInt32(head, row.lch);
    putText(head, row.bt);
    putText(head, row.sm);
    putText(head, row.fjr);
    putText(head, row.sjr);
    putText(head, row.wjlx);
    putText(head, row.hj);
    if (row.rq) {
        putInt32(head, 8);
        char b[8];
        qToBigEndian(timestampMicros(*row.rq), b);
        head.append(b, 8);
    } else {
        putInt32(head, -1);
    }
    putText(head, row.yd);
    putText(head, row.zd);
    return copyIn(
        "COPY zjsys_fs (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) FROM STDIN (FORMAT binary)",
        head, file, size, progress);
}

bool PgConnection::putCopy(const QByteArray& data)
{
    for (;;) {
        const int put = PQputCopyData(m_conn, data.constData(), int(data.size()));
        if (put < 0)
            return false;
        // Sent before the next piece is read, so that a server that stops taking bytes is not
        // handed the whole file to hold in memory here.
        if (put == 1)
            return flushAll();
        if (!waitSocket(Ready::Write, m_patience.answerLimitMs) || PQflush(m_conn) < 0)
            return false;
    }
}

Status PgConnection::copyIn(const char* statement, const QByteArray& head, QIODevice& file, qint64 size,
                            const Progress& progress)
{
    if (m_gaveUp || !PQsendQuery(m_conn, statement) || !flushAll())
        return Status::failure(lastError());
    const Result<pg_result*> started = nextResult(m_patience.answerLimitMs);
    if (!started)
        return Status::failure(started);
    ResultGuard start{started.value()};
    if (PQresultStatus(start.res) != PGRES_COPY_IN) {
        const QString error = QString::fromUtf8(PQresultErrorMessage(start.res)).trimmed();
        detail::logRefusal(start.res, QString::fromLatin1(statement), error);
        const Status refused = Status::failure(kindOf(start.res), error);
        dropResults();
        return refused;
    }

    // The file's signature, no flags, no extension; then the row's fields up to the bytes.
    QByteArray first("PGCOPY\n\377\r\n\0", 11);
    putInt32(first, 0);
    putInt32(first, 0);
    first += head;
    putInt32(first, qint32(size));
    QString failure;
    ErrorKind kind = ErrorKind::Database;
    if (!putCopy(first))
        failure = lastError();
    qint64 sent = 0;
    // One buffer for every chunk: a fresh megabyte each time costs the kernel's page faults.
    QByteArray chunk(qMin(ChunkSize, size), Qt::Uninitialized);
    while (failure.isEmpty() && sent < size) {
        const qint64 got = file.read(chunk.data(), qMin(ChunkSize, size - sent));
        if (got <= 0) {
            failure = QStringLiteral("读取文件出错");
            break;
        }
        if (!putCopy(got == chunk.size() ? chunk : QByteArray::fromRawData(chunk.constData(), got)))
            failure = lastError();
        sent += got;
        if (progress)
            progress(sent, size);
    }
    if (failure.isEmpty() && !file.atEnd() && !file.isSequential())
        failure = QStringLiteral("文件在发送时被改动");
    if (failure.isEmpty()) {
        QByteArray trailer;
        putInt16(trailer, -1);
        if (!putCopy(trailer))
            failure = lastError();
    }
    if (m_gaveUp)
        return Status::failure(failure);
    // Ending the COPY with an error message makes the server drop the row.
    const QByteArray abort = failure.toUtf8();
    for (;;) {
        const int ended = PQputCopyEnd(m_conn, failure.isEmpty() ? nullptr : abort.constData());
        if (ended == 1 && flushAll())
            break;
        if (ended < 0 || (ended == 0 && !waitSocket(Ready::Write, m_patience.answerLimitMs)) || m_gaveUp) {
            return Status::failure(failure.isEmpty() ? lastError() : failure);
        }
    }
    // After the last byte the server still stores the whole document: the wait for its answer
    // grows with the document's size.
    const qint64 storing =
        m_patience.answerLimitMs < 0 ? -1 : m_patience.answerLimitMs + size / StoredPerSecond * 1000;
    for (;;) {
        const Result<pg_result*> next = nextResult(storing);
        if (!next) {
            if (failure.isEmpty())
                failure = next.error();
            break;
        }
        if (!next.value())
            break;
        ResultGuard g{next.value()};
        if (PQresultStatus(g.res) != PGRES_COMMAND_OK && failure.isEmpty()) {
            failure = QString::fromUtf8(PQresultErrorMessage(g.res)).trimmed();
            kind = kindOf(g.res);
            detail::logRefusal(g.res, QString::fromLatin1(statement), failure);
        }
    }
    if (!failure.isEmpty())
        return Status::failure(kind, failure);
    return {};
}

Result<qint64> PgConnection::extractDocument(int lch, QIODevice& out, const Progress& progress)
{
    // A read-only snapshot keeps the row as it was while its bytes are fetched slice by slice.
    // Inside the caller's transaction the caller's row lock does that, and the caller ends it.
    const bool own = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    if (own) {
        if (const Result<qint64> begun =
                execute(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {});
            !begun)
            return begun;
    }
    const auto finish = [this, own](Result<qint64> r) {
        if (own)
            execute(QStringLiteral("COMMIT"), {});
        return r;
    };
    const Result<Layout> shape = layout();
    if (!shape)
        return finish(Result<qint64>::failure(shape));
    const bool apart = shape->bytesApart;
    // Through the view of the bytes its reader may see; in an older catalog from the row itself,
    // found again by where it lies.
    const Result<QueryResult> found =
        apart ? query(QStringLiteral("SELECT lch::text, octet_length(bz) FROM zjsys_bytes WHERE lch = ?"),
                      {lch})
              : query(QStringLiteral("SELECT ctid::text, octet_length(bz) FROM zjsys WHERE lch = ? LIMIT 1"),
                      {lch});
    if (!found)
        return finish(Result<qint64>::failure(found));
    if (found->rowCount() == 0)
        return finish(Result<qint64>::failure(ErrorKind::DocumentMissing));
    const QString key = found->rows.first().at(0).toString();
    const qint64 size = found->rows.first().at(1).toLongLong();
    const QByteArray slice =
        apart ? "SELECT substring(bz FROM $1::int4 FOR $2::int4) FROM zjsys_bytes WHERE lch = $3::int4"
              : "SELECT substring(bz FROM $1::int4 FOR $2::int4) FROM zjsys WHERE ctid = $3::tid";
    return finish(fetchSlices(slice, key, size, out, progress));
}

Result<qint64> PgConnection::fetchSlices(const QByteArray& slice, const QString& key, qint64 size,
                                         QIODevice& out, const Progress& progress)
{
    using R = Result<qint64>;
    if (size == 0)
        return R(0);
    // Prepared once for the connection's life: a kept session plans it once, not once a slice.
    QByteArray statement = m_preparedSlices.value(slice);
    if (statement.isEmpty()) {
        const QByteArray name = "velk_slice_" + QByteArray::number(++m_slicesPrepared);
        if (!PQsendPrepare(m_conn, name.constData(), slice.constData(), 3, nullptr))
            return R::failure(lastError());
        const Result<pg_result*> done = awaitResult();
        if (!done)
            return R::failure(done);
        ResultGuard g{done.value()};
        if (PQresultStatus(g.res) != PGRES_COMMAND_OK)
            return R::failure(QString::fromUtf8(PQresultErrorMessage(g.res)).trimmed());
        m_preparedSlices.insert(slice, name);
        statement = name;
    }
    if (PQenterPipelineMode(m_conn) != 1)
        return R::failure(lastError());
    const QByteArray keyText = key.toUtf8();
    qint64 asked = 0;
    const auto ask = [&]() -> bool {
        const QByteArray from = QByteArray::number(asked + 1);
        const QByteArray count = QByteArray::number(qMin(SliceSize, size - asked));
        const char* values[] = {from.constData(), count.constData(), keyText.constData()};
        asked += qMin(SliceSize, size - asked);
        // The flush request makes the server send each slice as soon as it has it.
        return PQsendQueryPrepared(m_conn, statement.constData(), 3, values, nullptr, nullptr, 1) == 1 &&
               PQsendFlushRequest(m_conn) == 1 && flushAll();
    };
    // The first failure, kind and detail; the pipeline is wound down whatever it was.
    std::optional<R> failure;
    for (int i = 0; i < SlicesInFlight && asked < size && !failure; ++i)
        if (!ask())
            failure = R::failure(lastError());
    qint64 done = 0;
    while (!failure && done < size) {
        const Result<pg_result*> next = nextResult(m_patience.answerLimitMs);
        if (!next) {
            failure = R::failure(next);
            break;
        }
        ResultGuard g{next.value()};
        if (!g.res) {
            failure = R::failure(lastError());
            break;
        }
        if (PQresultStatus(g.res) != PGRES_TUPLES_OK) {
            const QString message = QString::fromUtf8(PQresultErrorMessage(g.res)).trimmed();
            failure = R::failure(message.isEmpty() ? lastError() : message);
            break;
        }
        if (PQntuples(g.res) != 1) {
            failure = R::failure(ErrorKind::DocumentMissing);
            break;
        }
        // Each query's result ends with a null one.
        if (const Result<pg_result*> end = nextResult(m_patience.answerLimitMs); end)
            PQclear(end.value());
        const qint64 length = PQgetlength(g.res, 0, 0);
        if (length == 0) {
            failure = R::failure(ErrorKind::DocumentMissing);
            break;
        }
        if (asked < size && !ask()) {
            failure = R::failure(lastError());
            break;
        }
        if (out.write(PQgetvalue(g.res, 0, 0), length) != length) {
            failure = R::failure(out.errorString());
            break;
        }
        done += length;
        if (progress)
            progress(done, size);
    }
    // Back to plain statements: the sync ends the pipeline, whatever is still on its way is dropped.
    if (!m_gaveUp && PQpipelineSync(m_conn) == 1 && flushAll()) {
        for (;;) {
            const Result<pg_result*> next = nextResult(m_patience.answerLimitMs);
            if (!next)
                break;
            PGresult* res = next.value();
            if (!res) {
                if (PQstatus(m_conn) != CONNECTION_OK)
                    break;
                continue;
            }
            const ExecStatusType st = PQresultStatus(res);
            PQclear(res);
            if (st == PGRES_PIPELINE_SYNC)
                break;
        }
    }
    PQexitPipelineMode(m_conn);
    if (failure) {
        // A statement prepared on what the catalog was (a view made again since) is prepared afresh,
        // under a new name, by the next open.
        m_preparedSlices.clear();
        return *failure;
    }
    return R(size);
}

} // namespace velk
