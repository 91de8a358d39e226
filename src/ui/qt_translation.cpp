/*
 * Picks a catalogue path, then loads and installs it as one all-or-nothing step.
 */
#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/data_files.h"

QTranslator* InstallQtTranslation(QCoreApplication& application) {
  QString file = FindDataFile(kQtTranslationFile);
  if (file.isEmpty()) {
    // Only the bare name, qtbase_ru.qm, is kept here, without the translations/ prefix.
    file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') +
           QFileInfo(kQtTranslationFile).fileName();
  }
  auto* translator = new QTranslator(&application);
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
    // Otherwise the failed translator would linger as the application's child.
    delete translator;
    return nullptr;
  }
  return translator;
}
