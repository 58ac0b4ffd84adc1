// Shared by the main window's tests: the window with its members in reach, a script of steps run
// from inside its modal loop, the settings file and caught message boxes.
#pragma once

#include "LentoraDlg.h"

#include <caught_message_boxes.h>
#include <window_core.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

namespace app_test {

class MainWindow : public CLentoraDlg {
 public:
  using CLentoraDlg::m_cbCamera;
  using CLentoraDlg::m_hIcon;
  using CLentoraDlg::m_nImageCount;
  using CLentoraDlg::m_sliderBrightness;
  using CLentoraDlg::m_sliderContrast;
  using CLentoraDlg::m_strOutputDir;
  using CLentoraDlg::m_strReferral;

  HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
  QWidget* Widget(int id) const { return win32::WidgetOf(Item(id)); }
  QWidget* Widget() const { return win32::WidgetOf(m_hWnd); }
  QString Text(int id) const { return qobject_cast<QLineEdit*>(Widget(id))->text(); }
};

// One step: done once ready() holds (checked every 10 ms).
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
inline Step Do(std::function<void()> act) {
  return {[] { return true; }, std::move(act)};
}
inline Step When(std::function<bool()> ready, std::function<void()> act) { return {std::move(ready), std::move(act)}; }

// Runs the main window modally with the steps run from inside its loop; a window still open ten
// seconds after its last step is a failure and is ended with -2. Returns DoModal's result.
inline INT_PTR RunMainWindow(MainWindow& window, std::vector<Step> steps, bool endAfterSteps = false) {
  QObject context;
  size_t next = 0;
  int polls = 0;
  auto* timer = new QTimer(&context);
  QObject::connect(timer, &QTimer::timeout, &context, [&] {
    if (!window.m_hWnd) return;
    if (next < steps.size()) {
      if (steps[next].ready()) {
        polls = 0;
        // Each act runs from an event of its own: one that opens a dialog (a nested loop) leaves
        // this poll free to go on with the next steps inside that dialog.
        QTimer::singleShot(0, &context, steps[next++].act);
      } else if (++polls > 1000) {
        ADD_FAILURE() << "step " << next << " never became ready";
        // A dialog of the step's own (the folder dialog, a message box) goes first.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window.Widget()) modal->close();
        window.EndDialog(-2);
      }
    } else if (endAfterSteps) {
      window.EndDialog(-3);
    } else if (++polls > 1000) {
      window.EndDialog(-2);
    }
  });
  timer->start(10);
  AfxGetApp()->m_pMainWnd = &window;
  INT_PTR result = window.DoModal();
  AfxGetApp()->m_pMainWnd = nullptr;
  return result;
}

// The settings file of this test program.
inline QString SettingsPath() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/kestrum/" +
         QString::fromWCharArray(AfxGetApp()->m_pszProfileName) + ".conf";
}
// Through the settings object first: what a failed write left in the cache that every settings
// object of the process shares goes with the file.
inline void ClearSettings() {
  {
    QSettings settings(SettingsPath(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
  }
  QFile::remove(SettingsPath());
}
inline bool Stored(const char* name) { return QSettings(SettingsPath(), QSettings::IniFormat).contains(name); }
inline QString StoredText(const char* name) {
  QVariant value = QSettings(SettingsPath(), QSettings::IniFormat).value(name);
  return value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
}
inline void Store(const char* name, const QString& value) {
  QSettings settings(SettingsPath(), QSettings::IniFormat);
  settings.setValue(name, value);
}

inline QString Home() { return QString::fromLocal8Bit(qgetenv("HOME")); }

inline void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QCoreApplication::sendEvent(target, &release);
}

inline void Type(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(target, &press);
  }
}

// A left click released at a point of the window's client area.
inline void ClickRelease(QWidget* surface, QPoint at) {
  QMouseEvent release(QEvent::MouseButtonRelease, at, surface->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &release);
}

// Wide enough that the hot zones of the top edge lie inside the client area.
inline void WidenForHotZones(CLentoraDlg& window) {
  CRect rect;
  window.GetWindowRect(&rect);
  window.MoveWindow(rect.left, rect.top, 900, rect.Height());
}

using win32::testing::CaughtBoxes;

}  // namespace app_test
