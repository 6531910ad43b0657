#pragma once

#include <QString>

#include <optional>

namespace velk::DbText {

// Bytes the text takes in the database character set (GBK: a Chinese character counts 2);
// nothing when the character set cannot hold some character of it.
std::optional<int> byteWidth(const QString& text);

// Whether the text fits a char column of that many bytes.
bool fits(const QString& text, int width);

} // namespace velk::DbText
