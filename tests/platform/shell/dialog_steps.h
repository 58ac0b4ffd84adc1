// For the shell's tests: a QApplication, and a way to act on a modal dialog while its loop runs.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace shell_testing {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);  // lives as long as the process
}

// Steps run in order from the dialog's loop, each once its condition holds; a step that never
// comes true within the safety limit rejects the dialog and is reported.
struct Step {
  const char* what;
  std::function<bool(QFileDialog&)> ready;
  std::function<void(QFileDialog&)> act;
};

inline void RunSteps(std::vector<Step> steps, QObject* context) {
  auto* poll = new QTimer(context);
  auto index = std::make_shared<size_t>(0);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, context, [poll, index, polls, steps] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || *index >= steps.size()) return;
    const Step& step = steps[*index];
    if (step.ready(*dialog)) {
      ++*index;
      *polls = 0;
      step.act(*dialog);
    } else if (++*polls > 1000) {  // ten seconds: the dialog is stuck, not slow
      ADD_FAILURE() << "never reached: " << step.what << " (dialog at "
                    << dialog->directory().absolutePath().toStdString() << ", choosing "
                    << dialog->selectedFiles().value(0).toStdString() << ")";
      poll->stop();
      dialog->reject();
    }
  });
  poll->start(10);
}

inline void Choose(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }  // the Choose button

inline QString StatusOf(QFileDialog& dialog) {
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("statusText"));
  return status ? status->text() : QStringLiteral("(no status line)");
}

// Waits for the start folder in the status line, moves to the target, and chooses it once the
// status line follows.
inline std::vector<Step> MoveThenChoose(const QString& start, const QString& target) {
  return {{"the start folder in the status line", [start](QFileDialog& d) { return StatusOf(d) == start; },
           [target](QFileDialog& d) { d.setDirectory(target); }},
          {"the new folder in the status line", [target](QFileDialog& d) { return StatusOf(d) == target; },
           [](QFileDialog& d) { Choose(d); }}};
}

}  // namespace shell_testing
