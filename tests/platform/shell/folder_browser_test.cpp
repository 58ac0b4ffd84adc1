// The folder dialog driven as a user would, on Qt's offscreen platform: a timer steps through the
// dialog while its modal loop runs.
#include "folder_browser.h"

#include "dialog_steps.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace shell_testing;

// Drives shell::FolderBrowser directly and checks the folder it starts at, the changes it reports,
// the choice it returns and the folders it refuses. A test that opens the dialog sets the start
// folder, queues its steps with RunSteps and then calls Run, which blocks until a step accepts or
// rejects the dialog. Listeners and some steps capture the test's locals by reference, so those
// locals must outlive Run.
class ShellFolderBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    root_ = fs::path(::testing::TempDir()) / ("shell_browse_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "referrals" / "2024");
  }
  void TearDown() override { fs::remove_all(root_); }

  QString Folder(const std::string& relative) const {
    return QDir::cleanPath(QString::fromStdString((root_ / relative).string()));
  }

  fs::path root_;
};

TEST_F(ShellFolderBrowser, StartsAtTheGivenFolderAndReportsEachNewSelection) {
  shell::FolderBrowser browser({QString(), /*statusLine=*/true});
  std::vector<QString> reported;
  // What the program's callback does on every selection change: show the folder in the status line.
  browser.SetSelectionListener([&](const QString& folder) {
    reported.push_back(folder);
    // MoveThenChoose waits for exactly this text; without the call its first step would give up
    // after about ten seconds, 1000 polls of 10 ms.
    browser.SetStatusText(folder);
  });
  ASSERT_TRUE(browser.SelectFolder(Folder("referrals")));

  const QString start = Folder("referrals");
  const QString year = Folder("referrals/2024");
  QObject context;
  RunSteps(MoveThenChoose(start, year), &context);

  std::optional<QString> chosen = browser.Run();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, year);
  EXPECT_EQ(reported, (std::vector<QString>{start, year})) << "each change once, in order";
}

TEST_F(ShellFolderBrowser, AFolderPickedInTheListIsTheChoice) {
  shell::FolderBrowser browser({QStringLiteral("Pick"), /*statusLine=*/true});
  std::vector<QString> reported;
  browser.SetSelectionListener([&](const QString& folder) { reported.push_back(folder); });
  browser.SelectFolder(Folder("referrals"));

  // A click on the folder in the list: once the list has read the folder, make it current.
  const QString year = Folder("referrals/2024");
  // With no list view, or a model of another type, the index is invalid, so the step's condition
  // stays false and is tried again at the next poll.
  auto yearInList = [year](QFileDialog& d) -> std::pair<QAbstractItemView*, QModelIndex> {
    auto* list = d.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    return {list, model ? model->index(year) : QModelIndex()};
  };
  QObject context;
  // The first condition also waits for a report, so back() in the second step is not called on an
  // empty vector. The steps watch the reports themselves because this listener sets no status
  // text.
  RunSteps(
      {{"the year folder listed", [&](QFileDialog& d) { return !reported.empty() && yearInList(d).second.isValid(); },
        [&](QFileDialog& d) {
          auto [list, index] = yearInList(d);
          // Makes the folder current without opening it, so the choice has to come from the list's
          // selection and not from a change of directory.
          list->setCurrentIndex(index);
        }},
       {"the picked folder reported", [&](QFileDialog&) { return reported.back() == year; },
        [](QFileDialog& d) { Choose(d); }}},
      &context);

  EXPECT_EQ(browser.Run(), std::optional<QString>(year));
}

TEST_F(ShellFolderBrowser, CancelChoosesNothing) {
  shell::FolderBrowser browser({QString(), /*statusLine=*/false});
  browser.SelectFolder(Folder("referrals"));
  QObject context;
  RunSteps({{"the dialog", [](QFileDialog&) { return true; },
             [](QFileDialog& d) {
               EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("statusText")), nullptr)
                   << "no status line unless asked for";
               d.reject();
             }}},
           &context);
  EXPECT_EQ(browser.Run(), std::nullopt);
}

TEST_F(ShellFolderBrowser, OnlyExistingFoldersCanBeSelected) {
  shell::FolderBrowser browser({QString(), true});
  EXPECT_FALSE(browser.SelectFolder(Folder("missing")));
  EXPECT_FALSE(browser.SelectFolder(QString()));
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // SelectFolder looks at it.
  std::ofstream(root_ / "file.txt") << "x";
  EXPECT_FALSE(browser.SelectFolder(Folder("file.txt")));
  EXPECT_TRUE(browser.SelectFolder(Folder("referrals/2024")));
}

}  // namespace
