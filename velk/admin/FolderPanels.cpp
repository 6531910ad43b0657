#include "velk/admin/FolderPanels.h"

#include "core/StorageFolder.h"
#include "ui/Controls.h"
#include "ui/WindowLook.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTreeView>

namespace velk {

FolderPanel::FolderPanel(RunValues& run, Seams seams, QWidget* parent)
    : QGroupBox(QStringLiteral("基本设置："), parent), m_run(run), m_seams(seams)
{
    setObjectName(QStringLiteral("Frame7"));
    resize(WindowLook::px(5895), WindowLook::px(3495));
    auto* caption = new QLabel(QStringLiteral("请选择存储目录:"), this);
    caption->setObjectName(QStringLiteral("Label20"));
    WindowLook::setGeometry(caption, 240, 600, 2400, 300);
    m_text2 = new QLineEdit(this);
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_text2->setReadOnly(true); // filled from the setting and by the chooser only
    WindowLook::setGeometry(m_text2, 240, 1080, 4500, 400);
    Controls::nameBy(caption, m_text2);
    WindowLook::framePanel(this);
    QPushButton* command22 =
        Controls::button(this, QStringLiteral("Command22"), QStringLiteral("选择"), 4800, 1080, 915, 400);
    QPushButton* command24 =
        Controls::button(this, QStringLiteral("Command24"), QStringLiteral("保存"), 1320, 2400, 915, 400);
    QPushButton* command23 =
        Controls::button(this, QStringLiteral("Command23"), QStringLiteral("取消"), 3000, 2400, 915, 400);
    m_buttons = command24->geometry().united(command23->geometry());
    connect(command22, &QPushButton::clicked, this, &FolderPanel::chooseRequested);
    connect(command24, &QPushButton::clicked, this, &FolderPanel::save);
    connect(command23, &QPushButton::clicked, this, &QWidget::hide);
}

void FolderPanel::prepare()
{
    m_text2->setText(m_run.wjjpath);
}

void FolderPanel::save()
{
    const QString folder = m_text2->text().trimmed();
    const Status saved = StorageFolder(m_run).save(folder);
    if (!saved) {
        m_seams.messages.show(window(), StorageFolder::message(saved.kind()));
        // A folder the rules refuse is typed again; a database that fails is not the typing's fault.
        if (saved.kind() != ErrorKind::Database)
            m_text2->setFocus();
        return;
    }
    // The setting is stored before the folder is made, so it stands even where this machine cannot
    // make the folder; the administrator is told.
    if (StorageFolder::create(folder))
        m_seams.messages.show(window(), StorageFolder::message(saved.kind()));
    else
        m_seams.messages.show(window(), StorageFolder::notCreatedMessage());
    m_run.wjjpath = folder;
    hide();
}

FolderChooser::FolderChooser(Seams seams, QLineEdit* text2, QWidget* parent)
    : QGroupBox(QStringLiteral("目录选择："), parent), m_seams(seams), m_text2(text2)
{
    setObjectName(QStringLiteral("Frame9"));
    resize(WindowLook::px(4335), WindowLook::px(3495));
    // It lies over the settings panel: nothing of that panel may show through.
    setAutoFillBackground(true);
    WindowLook::framePanel(this);
    auto* disk = new QLabel(QStringLiteral("磁  盘："), this);
    disk->setObjectName(QStringLiteral("Label21"));
    WindowLook::setGeometry(disk, 120, 360, 900, 300);
    m_dr1 = new QComboBox(this);
    m_dr1->setObjectName(QStringLiteral("Dr1"));
    WindowLook::setGeometry(m_dr1, 1080, 300, 3000, 400);
    Controls::nameBy(disk, m_dr1);
    auto* folders = new QLabel(QStringLiteral("文件夹："), this);
    folders->setObjectName(QStringLiteral("Label22"));
    WindowLook::setGeometry(folders, 120, 840, 900, 300);
    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    // A folder that disappears moves the tree to a neighbour; that is nobody's choice. Connected
    // before the tree's own handlers, which move the current folder.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_quiet = true; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_quiet = false; });
    m_dir1 = new QTreeView(this);
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    m_dir1->setModel(m_model);
    m_dir1->setHeaderHidden(true);
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_dir1->hideColumn(c);
    WindowLook::setGeometry(m_dir1, 1080, 840, 3000, 2000);
    Controls::nameBy(folders, m_dir1);
    QPushButton* command16 =
        Controls::button(this, QStringLiteral("Command16"), QStringLiteral("选定"), 1800, 2950, 915, 400);

    connect(m_dr1, &QComboBox::activated, this, &FolderChooser::chooseDrive);
    // Every move in the tree, by mouse or by keys, is a change of the current folder.
    connect(m_dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid() && !m_quiet)
                    chooseFolder(m_model->filePath(index));
            });
    connect(command16, &QPushButton::clicked, this, &QWidget::hide);
    // The folders above the current one are read and sorted in the background, each arrival moving
    // it down: the tree follows it until the administrator scrolls or moves it.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &FolderChooser::followCurrent,
            Qt::QueuedConnection);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &FolderChooser::followCurrent,
            Qt::QueuedConnection);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &FolderChooser::followCurrent,
            Qt::QueuedConnection);
    connect(m_dir1->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_following = false; });
}

void FolderChooser::fillDrives()
{
    m_dr1->clear();
    m_driveFolders.clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        m_dr1->addItem(volume.rootPath());
        m_driveFolders << volume.rootPath();
    }
}

void FolderChooser::start()
{
    if (m_started)
        return;
    m_started = true;
    fillDrives();
    // The folder already set, on the drive that holds it; the working folder where none is.
    const QString chosen = QDir::fromNativeSeparators(m_text2->text().trimmed());
    const QString folder =
        !chosen.isEmpty() && QFileInfo(chosen).isDir() ? QDir::cleanPath(chosen) : QDir::currentPath();
    const int drive = m_dr1->findText(QStorageInfo(folder).rootPath());
    m_drive = drive >= 0 ? drive : 0;
    if (m_drive < m_driveFolders.size())
        m_driveFolders[m_drive] = folder;
    m_dr1->setCurrentIndex(m_drive);
    m_model->setRootPath(m_dr1->currentText());
    m_dir1->setRootIndex(m_model->index(m_dr1->currentText()));
    m_current = QDir::toNativeSeparators(folder);
    showFolder(folder);
}

void FolderChooser::showFolder(const QString& path)
{
    const bool quiet = m_quiet;
    m_quiet = true;
    const QModelIndex index = m_model->index(path);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        m_dir1->expand(up);
    m_dir1->setCurrentIndex(index);
    m_dir1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_following = true;
    m_quiet = quiet;
}

void FolderChooser::followCurrent()
{
    if (m_following && isVisible())
        m_dir1->scrollTo(m_dir1->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void FolderChooser::placeBeside(const QWidget& panel, const QRect& buttons)
{
    // At its place the chooser would lie over the panel's "保存" and "取消", and a click meant for
    // "取消" would land in the tree: it stands right of them instead, at the same height.
    const QRect taken = buttons.translated(panel.pos());
    if (geometry().intersects(taken))
        move(taken.right() + 1 + WindowLook::px(60), y());
}

void FolderChooser::chooseDrive(int index)
{
    if (index < 0 || index >= m_driveFolders.size() || index == m_drive)
        return;
    const QString root = m_dr1->itemText(index);
    const QStorageInfo volume(root);
    if (!volume.isReady() || !QDir(root).isReadable()) {
        // Back to the drive that could be read.
        m_seams.messages.show(window(),
                              {QStringLiteral("该磁盘无法读取 ！ "), Titles::Error, MessageStyle::Stop});
        m_dr1->setCurrentIndex(m_drive);
        return;
    }
    m_drive = index;
    m_model->setRootPath(root);
    m_dir1->setRootIndex(m_model->index(root));
    chooseFolder(m_driveFolders.at(index));
}

void FolderChooser::chooseFolder(const QString& path)
{
    if (QDir::toNativeSeparators(path) == m_current && m_text2->text() == m_current)
        return;
    m_current = QDir::toNativeSeparators(path);
    if (m_drive >= 0 && m_drive < m_driveFolders.size())
        m_driveFolders[m_drive] = path;
    showFolder(path);
    m_text2->setText(m_current);
}

} // namespace velk
