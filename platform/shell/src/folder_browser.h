// Inside the shell layer: the folder dialog itself, a Qt folder dialog with a status line, that
// reports each change of the folder it would choose.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace shell {

class FolderBrowser : public QObject {
 public:
  struct Options {
    QString title;
    bool statusLine = false;
  };
  // Told the folder the dialog would choose now, each time it changes, from the dialog's loop.
  using SelectionListener = std::function<void(const QString& folder)>;

  explicit FolderBrowser(const Options& options);

  void SetSelectionListener(SelectionListener listener) { listener_ = std::move(listener); }

  // Opens the dialog at folder; false when it is no folder.
  bool SelectFolder(const QString& folder);
  void SetStatusText(const QString& text);

  // Runs the dialog modally: the chosen folder, or nothing when the user cancelled.
  std::optional<QString> Run();

 private:
  void WatchSelection();
  void ScheduleSelectionCheck();
  void CheckSelection();

  QFileDialog dialog_;
  QLabel* status_ = nullptr;  // owned by the dialog; null without BIF_STATUSTEXT
  SelectionListener listener_;
  QString lastReported_;
  bool checkPending_ = false;
};

}  // namespace shell
