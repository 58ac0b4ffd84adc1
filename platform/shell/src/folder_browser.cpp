#include "folder_browser.h"

#include <program_text.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTimer>

namespace shell {

FolderBrowser::FolderBrowser(const Options& options) {
  // Qt's own dialog, not the desktop's: its selection can be watched, it carries our status
  // line, and it runs on any display (an X server without a desktop, or none at all).
  dialog_.setOption(QFileDialog::DontUseNativeDialog);
  dialog_.setOption(QFileDialog::ShowDirsOnly);
  dialog_.setFileMode(QFileDialog::Directory);
  dialog_.setWindowTitle(options.title.isEmpty() ? QString::fromStdWString(win32::ProgramText(N_(L"Browse For Folder")))
                                                 : options.title);
  if (options.statusLine) {
    status_ = new QLabel(&dialog_);
    status_->setObjectName(QStringLiteral("statusText"));
    status_->setTextFormat(Qt::PlainText);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_.layout())) {
      grid->addWidget(status_, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (dialog_.layout()) {
      dialog_.layout()->addWidget(status_);
    }
  }
  WatchSelection();
}

// The folder the dialog would choose changes with a click in its views, with typing in its name
// field and with every change of folder; each of these leads to one check.
void FolderBrowser::WatchSelection() {
  connect(&dialog_, &QFileDialog::directoryEntered, this, &FolderBrowser::ScheduleSelectionCheck);
  connect(&dialog_, &QFileDialog::currentChanged, this, &FolderBrowser::ScheduleSelectionCheck);
  for (QAbstractItemView* view : dialog_.findChildren<QAbstractItemView*>()) {
    if (view->selectionModel()) {
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              &FolderBrowser::ScheduleSelectionCheck);
    }
  }
  // Every change of folder, including the dialog's own back, forward and parent buttons, which
  // do not all announce themselves as directoryEntered.
  for (QFileSystemModel* model : dialog_.findChildren<QFileSystemModel*>()) {
    connect(model, &QFileSystemModel::rootPathChanged, this, &FolderBrowser::ScheduleSelectionCheck);
  }
  for (QLineEdit* edit : dialog_.findChildren<QLineEdit*>()) {
    connect(edit, &QLineEdit::textChanged, this, &FolderBrowser::ScheduleSelectionCheck);
  }
}

bool FolderBrowser::SelectFolder(const QString& folder) {
  QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir()) return false;
  dialog_.setDirectory(info.absoluteFilePath());
  ScheduleSelectionCheck();
  return true;
}

void FolderBrowser::SetStatusText(const QString& text) {
  if (status_) status_->setText(text);
}

// Checks run from the dialog's loop, after Qt has finished the change at hand: a listener that
// talks back to the dialog then never re-enters it in the middle of its own update.
void FolderBrowser::ScheduleSelectionCheck() {
  if (checkPending_) return;
  checkPending_ = true;
  QTimer::singleShot(0, this, &FolderBrowser::CheckSelection);
}

void FolderBrowser::CheckSelection() {
  checkPending_ = false;
  QString folder = dialog_.selectedFiles().value(0);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;  // half-typed names are no selection
  folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (folder == lastReported_) return;
  lastReported_ = folder;
  if (listener_) listener_(folder);
}

std::optional<QString> FolderBrowser::Run() {
  if (dialog_.exec() != QDialog::Accepted) return std::nullopt;
  QString folder = dialog_.selectedFiles().value(0);
  if (folder.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

}  // namespace shell
