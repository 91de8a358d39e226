// Data files of the program: beside it in the build folder, in share/printcal when installed.
#include "ui/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "buildinfo/build_info.h"

QString InstalledDataFolder(const QString& programFolder) {
  // Built from pointer and size, so the text need not end in a null.
  const QString fromProgram = QString::fromUtf8(kDataFolderFromProgram.data(), kDataFolderFromProgram.size());
  return QDir::cleanPath(QDir(programFolder).absoluteFilePath(fromProgram));
}

// An installation is recognised only by its data folder being there; without it the program's own
// folder serves.
bool IsInstalledProgram(const QString& programFolder) { return QFileInfo(InstalledDataFolder(programFolder)).isDir(); }

QString DataFolderOf(const QString& programFolder) {
  return IsInstalledProgram(programFolder) ? InstalledDataFolder(programFolder) : QDir::cleanPath(programFolder);
}

QString FindDataFile(const QString& relativePath, const QString& workingFolder, const QString& programFolder) {
  // The working folder comes first, so a file there hides one of the same name in the data folder.
  // Folders are passed over by isFile(), and an empty string tells that neither place has the
  // file.
  for (const QString& folder : {workingFolder, DataFolderOf(programFolder)}) {
    const QFileInfo file(QDir(folder), relativePath);
    if (file.isFile()) return file.absoluteFilePath();
  }
  return {};
}

QString FindDataFile(const QString& relativePath) {
  return FindDataFile(relativePath, QDir::currentPath(), QCoreApplication::applicationDirPath());
}
