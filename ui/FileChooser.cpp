#include "ui/FileChooser.h"

#include <QFileDialog>

namespace velk {

QString DialogFileChooser::openFile(QWidget* parent, const QString& filter)
{
    // "所有文件|*.*" means every file; here a name need not have a dot, so "*.*" becomes "*".
    const QString text = filter.section(QLatin1Char('|'), 0, 0);
    QString pattern = filter.section(QLatin1Char('|'), 1, 1);
    if (pattern == QLatin1String("*.*"))
        pattern = QStringLiteral("*");
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QStringLiteral("%1 (%2)").arg(text, pattern));
}

} // namespace velk
