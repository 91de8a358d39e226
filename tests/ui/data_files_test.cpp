// Where data files and settings are found: beside a program run from its own folder, in
// share/printcal beside the bin/ of an installed one, with the working folder looked at first.
#include "ui/data_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ui/settings.h"

namespace {

// Checks where data files and settings are looked for by building small program trees in a
// temporary folder and comparing the paths that the functions choose. Folders such as build/bin
// and usr/bin are passed as arguments and hold no real program. Each test therefore makes the
// files and folders it needs first and asks for the paths afterwards.
void WriteFile(const QString& path, const QByteArray& bytes) {
  // ASSERT_TRUE returns only from this helper: a failure is recorded, but the calling test goes
  // on.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);  // the per-user folder of a test, not of the user
    ASSERT_TRUE(root_.isValid());
    // Serves as the working folder by being passed as a path, so the current folder of the test
    // process stays as it is.
    ASSERT_TRUE(QDir().mkpath(Path("work")));
  }
  // The test mode holds for the whole process, so it is switched off to give later tests the
  // normal standard paths.
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }
  QString Path(const QString& relative) const { return root_.filePath(relative); }

  QTemporaryDir root_;
};

TEST_F(DataFilesTest, BuildFolderKeepsTheDataBesideTheProgram) {
  WriteFile(Path("build/bin/") + kWiringDocument, "picture");
  EXPECT_FALSE(IsInstalledProgram(Path("build/bin")));
  EXPECT_EQ(DataFolderOf(Path("build/bin")), Path("build/bin"));
  EXPECT_EQ(FindDataFile(kWiringDocument, Path("work"), Path("build/bin")), Path("build/bin/") + kWiringDocument);
}

TEST_F(DataFilesTest, InstalledProgramFindsItsDataInShare) {
#ifdef _WIN32
  GTEST_SKIP() << "installed on Windows, the data lie beside the program, as in its build folder";
#endif
  WriteFile(Path("usr/share/printcal/") + kTowerModelDocument, "model");
  WriteFile(Path("usr/share/printcal/") + kWarningSoundFile, "sound");
  // Has to be made separately, as the files written above create only usr/share/printcal.
  ASSERT_TRUE(QDir().mkpath(Path("usr/bin")));
  EXPECT_TRUE(IsInstalledProgram(Path("usr/bin")));
  EXPECT_EQ(DataFolderOf(Path("usr/bin")), Path("usr/share/printcal"));
  for (const QString& name : {kTowerModelDocument, kWarningSoundFile}) {
    EXPECT_EQ(FindDataFile(name, Path("work"), Path("usr/bin")), Path("usr/share/printcal/") + name);
  }
  // The answer for a file that is not found is an empty string, not a path where it might have
  // been.
  EXPECT_EQ(FindDataFile(kWindowIconFile, Path("work"), Path("usr/bin")), QString())
      << "a file that is not installed is not found anywhere else";
}

TEST_F(DataFilesTest, WorkingFolderComesFirstAndFoldersAreNotFiles) {
  WriteFile(Path("build/bin/") + kWarningSoundFile, "program's");
  // Both folders now hold a file of the same name, so the path returned shows which one is
  // searched first.
  WriteFile(Path("work/") + kWarningSoundFile, "own");
  EXPECT_EQ(FindDataFile(kWarningSoundFile, Path("work"), Path("build/bin")), Path("work/") + kWarningSoundFile);
  WriteFile(Path("build/bin/") + kWiringDocument, "picture");
  // Makes a folder under the document's full name. A check for mere existence would accept it, so
  // the search has to ask for a file and go on to the program's folder.
  ASSERT_TRUE(QDir().mkpath(Path("work/") + kWiringDocument));
  EXPECT_EQ(FindDataFile(kWiringDocument, Path("work"), Path("build/bin")), Path("build/bin/") + kWiringDocument)
      << "a folder of the document's name in the working folder is not the document";
}

TEST_F(DataFilesTest, InstalledProgramKeepsSettingsInTheUsersFolder) {
  ASSERT_TRUE(QDir().mkpath(Path("usr/share/printcal")));
  ASSERT_TRUE(QDir().mkpath(Path("usr/bin")));
  ASSERT_TRUE(QDir().mkpath(Path("build/bin")));
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
#ifndef _WIN32
  EXPECT_EQ(ChooseSettingsFile(Path("usr/bin/printcal")), QDir(userFolder).filePath(QStringLiteral("printcal.ini")))
      << "a writable bin/ of an installed program is no place for one user's settings";
#endif
  EXPECT_EQ(ChooseSettingsFile(Path("build/bin/printcal")), Path("build/bin/printcal.ini"))
      << "a program run from its own folder keeps them beside itself";
  // This file is all that the folder holds; build/bin above has none like it and keeps its
  // settings beside the program.
  WriteFile(Path("Program Files/printcal/") + kUninstallerFile, "MZ");
  EXPECT_EQ(ChooseSettingsFile(Path("Program Files/printcal/printcal")),
            QDir(userFolder).filePath(QStringLiteral("printcal.ini")))
      << "the Windows installer's folder, even writable, belongs to every user of the machine";
  // Must run while the test mode is still on, as it is until TearDown: the path was asked for in
  // that mode and names the test's folder, not the user's.
  QDir(userFolder).removeRecursively();
}

}  // namespace
