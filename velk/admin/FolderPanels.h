#pragma once

#include "core/RunValues.h"
#include "ui/Seams.h"

#include <QGroupBox>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace velk {

class FolderChooser;

// `Frame7`: the storage folder of the whole system, shown locked against typing.
class FolderPanel final : public QGroupBox
{
    Q_OBJECT

public:
    FolderPanel(RunValues& run, Seams seams, QWidget* parent);

    void prepare(); // Text2 from the run-wide folder; the database is not read
    void save();
    QLineEdit* text2() const { return m_text2; }
    // Where "保存" and "取消" stand on the panel.
    QRect buttons() const { return m_buttons; }

Q_SIGNALS:
    void chooseRequested(); // "选择": the chooser panel is placed and shown

private:
    RunValues& m_run;
    Seams m_seams;
    QLineEdit* m_text2;
    QRect m_buttons;
};

// `Frame9`: a drive list and the folder tree of the chosen drive; every move writes into Text2.
class FolderChooser final : public QGroupBox
{
    Q_OBJECT

public:
    FolderChooser(Seams seams, QLineEdit* text2, QWidget* parent);

    // Shows where the administrator left it; the first time, the folder in Text2 (the working
    // folder when Text2 names none), opened down to it. Showing writes nothing into Text2.
    void start();
    void chooseDrive(int index);
    void chooseFolder(const QString& path);
    QString currentFolder() const { return m_current; }
    QComboBox* drives() const { return m_dr1; }
    // Once placed: moved right of the panel's buttons where it would cover them, at the same height.
    void placeBeside(const QWidget& panel, const QRect& buttons);

private:
    void fillDrives();
    // Moves the tree to the folder, opened down to it, without taking it as chosen.
    void showFolder(const QString& path);
    void followCurrent();

    Seams m_seams;
    QLineEdit* m_text2;
    QComboBox* m_dr1;
    QTreeView* m_dir1;
    QFileSystemModel* m_model;
    QString m_current;
    QStringList m_driveFolders; // the current folder of each drive, as a drive list remembers it
    int m_drive = -1;
    bool m_started = false;
    bool m_following = false; // the tree keeps the current folder in sight while folders are read
    bool m_quiet = false;     // the tree moves by itself: while shown, or when a folder disappears
};

} // namespace velk
