#pragma once

#include <QString>

class QWidget;

namespace velk {

// The platform's file-open dialog; tests answer it themselves.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    // The chosen file's full path, or empty when the member cancelled. The filter is given in the
    // classic "text|pattern" form.
    virtual QString openFile(QWidget* parent, const QString& filter) = 0;
};

class DialogFileChooser final : public FileChooser
{
public:
    QString openFile(QWidget* parent, const QString& filter) override;
};

} // namespace velk
