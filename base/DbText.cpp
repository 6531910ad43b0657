/*
 * Measures text in GBK bytes; fits() builds on byteWidth(), so text the character set cannot hold
 * fits no column.
 */
#include "base/DbText.h"

#include <QStringEncoder>

namespace velk::DbText {

std::optional<int> byteWidth(const QString& text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return std::nullopt;
    const QByteArray bytes = encoder.encode(text);
    // The encoder knows of an unmappable character only after encoding.
    if (encoder.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return static_cast<int>(bytes.size());
}

bool fits(const QString& text, int width)
{
    const std::optional<int> w = byteWidth(text);
    return w && *w <= width;
}

} // namespace velk::DbText
