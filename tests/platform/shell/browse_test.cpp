// SHBrowseForFolderW end to end, with a callback written the way the program writes its own:
// the dialog opens at the current directory and its status line follows the selection, through
// messages sent to the window handle the callback is given.
#include <shlobj.h>
#include <windows.h>

#include "dialog_steps.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace shell_testing;

// Runs SHBrowseForFolderW with a callback that records each message it gets and answers two kinds
// of them, then checks the returned path and the record. The log travels through BROWSEINFOW's
// lParam and reaches the callback as its last argument, so no globals are needed. RunSteps has to
// come before Browse, because Browse blocks in the dialog's modal loop and the timer started by
// RunSteps is what ends that loop. The fixture saves the current directory, which the callback
// reads when the dialog starts, and restores it afterwards.
struct CallbackLog {
  std::vector<UINT> messages;
  std::vector<HWND> windows;
  std::vector<bool> windowLive;
};

int CALLBACK FollowTheSelection(HWND window, UINT message, LPARAM lParam, LPARAM data) {
  auto* log = reinterpret_cast<CallbackLog*>(data);
  log->messages.push_back(message);
  log->windows.push_back(window);
  // Sampled while the callback runs: once the dialog has closed, the handle no longer names a
  // window and the answer would be FALSE for every entry.
  log->windowLive.push_back(IsWindow(window) != FALSE);
  if (message == BFFM_INITIALIZED) {
    wchar_t current[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, current)) {
      // TRUE in wParam marks lParam as a path string; FALSE would mean an item list.
      SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(current));
    }
  } else if (message == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH];
    // Here lParam carries the new selection's item list. The status text set from it is what the
    // steps wait for, so without this reply they would run into their time limit.
    if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) {
      SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
  }
  return 0;
}

class ShellBrowse : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    original_ = fs::current_path();
    root_ = fs::path(::testing::TempDir()) / ("shell_browse_protocol_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out" / "week 12");
  }
  void TearDown() override {
    // Leave the folder before deleting it, or the process would be left in a directory that no
    // longer exists.
    fs::current_path(original_);
    fs::remove_all(root_);
  }

  QString Folder(const std::string& relative) const {
    return QDir::cleanPath(QString::fromStdString((root_ / relative).string()));
  }

  // Runs the browser as the program does; the chosen folder's path, or "(cancelled)".
  QString Browse(CallbackLog& log) {
    IMalloc* allocator = nullptr;
    EXPECT_EQ(SHGetMalloc(&allocator), S_OK);
    BROWSEINFOW info{};
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = FollowTheSelection;
    info.lParam = reinterpret_cast<LPARAM>(&log);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    QString result = QStringLiteral("(cancelled)");
    wchar_t path[MAX_PATH];
    // A null list means cancelled; a list without a path gives an empty text instead, so the two
    // cases stay apart in a failure report.
    if (chosen) result = SHGetPathFromIDListW(chosen, path) ? QString::fromWCharArray(path) : QString();
    // The caller owns the list and frees it with the shell's allocator. After a cancel this passes
    // null, which Free ignores.
    allocator->Free(chosen);
    allocator->Release();
    return result;
  }

  fs::path original_;
  fs::path root_;
};

TEST_F(ShellBrowse, OpensAtTheCurrentDirectoryAndShowsEachSelection) {
  fs::current_path(root_ / "out");
  const QString start = Folder("out");
  const QString week = Folder("out/week 12");
  QObject context;
  RunSteps(MoveThenChoose(start, week), &context);
  CallbackLog log;
  EXPECT_EQ(Browse(log), week);

  ASSERT_GE(log.messages.size(), 3u);
  EXPECT_EQ(log.messages.front(), static_cast<UINT>(BFFM_INITIALIZED));
  EXPECT_EQ(std::count(log.messages.begin(), log.messages.end(), BFFM_SELCHANGED), 2)
      << "one for the start folder, one for the new one";
  // Checked first because the next comparison is against this handle, and a row of nulls would
  // pass it.
  ASSERT_NE(log.windows.front(), nullptr);
  EXPECT_TRUE(std::all_of(log.windows.begin(), log.windows.end(), [&](HWND w) { return w == log.windows.front(); }));
  EXPECT_TRUE(std::all_of(log.windowLive.begin(), log.windowLive.end(), [](bool live) { return live; }));
  EXPECT_FALSE(IsWindow(log.windows.front())) << "the dialog's window is gone with the dialog";
}

TEST_F(ShellBrowse, CancelGivesNoList) {
  fs::current_path(root_);
  QObject context;
  // The condition is always true, so the dialog is rejected at the first poll that finds it open.
  RunSteps({{"the dialog", [](QFileDialog&) { return true; }, [](QFileDialog& d) { d.reject(); }}}, &context);
  CallbackLog log;
  EXPECT_EQ(Browse(log), QStringLiteral("(cancelled)"));
  EXPECT_EQ(log.messages.front(), static_cast<UINT>(BFFM_INITIALIZED));
}

// The root is the one folder that already ends in a separator; it comes back as it is.
TEST_F(ShellBrowse, TheRootComesBackAsTheRoot) {
  fs::current_path("/");
  QObject context;
  RunSteps({{"the root in the status line", [](QFileDialog& d) { return StatusOf(d) == QStringLiteral("/"); },
             [](QFileDialog& d) { Choose(d); }}},
           &context);
  CallbackLog log;
  EXPECT_EQ(Browse(log), QStringLiteral("/"));
}

TEST(ShellBrowseArguments, NothingToBrowseWith) { EXPECT_EQ(SHBrowseForFolderW(nullptr), nullptr); }

}  // namespace
