#pragma once

#include <QString>
#include <QStringList>

namespace velk {

// The one member who sees the settings menu; nothing else marks an administrator.
inline const QString AdministratorName = QStringLiteral("管理员");

// Counters, counts and page numbers are 16-bit in the client; no counter goes beyond this.
constexpr int CounterLimit = 32767;

// The catalog every program works in; tests pass a name of their own.
inline const QString DefaultCatalog = QStringLiteral("lbvelk");

// The counter key of the flow number, shared by all documents.
inline const QString FlowNumberKey = QStringLiteral("流程号");

// The eleven document types, in the order the send panel offers them; each is its counter's key.
inline const QStringList DocumentTypes = {
    QStringLiteral("决定"), QStringLiteral("通知"),     QStringLiteral("通报"), QStringLiteral("报告"),
    QStringLiteral("简报"), QStringLiteral("会议记录"), QStringLiteral("意见"), QStringLiteral("函"),
    QStringLiteral("请示"), QStringLiteral("批复"),     QStringLiteral("其它"),
};

// The counters seeded by the setup, in this order: the document types, then the flow number.
inline const QStringList SeededCounterKeys = DocumentTypes + QStringList{FlowNumberKey};

inline const QStringList Urgencies = {QStringLiteral("一般"), QStringLiteral("重要"), QStringLiteral("加急"),
                                      QStringLiteral("紧急")};

// Rows to a page in the document lists.
constexpr int PageSize = 15;

// Byte width of the member-name column in the database character set.
constexpr int MemberNameWidth = 10;

} // namespace velk
