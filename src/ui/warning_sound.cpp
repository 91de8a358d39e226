#include "ui/warning_sound.h"

#include "ui/data_files.h"

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#else
#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#endif

#ifdef Q_OS_WIN
// Windows plays a file itself: a new sound stops the one before, and no sound device means silence.
void PlayWarningSound() {
  const QString path = FindDataFile(kWarningSoundFile);
  if (path.isEmpty()) return;
  PlaySoundW(reinterpret_cast<const wchar_t*>(path.utf16()), nullptr,
             SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}
#else
// One effect for the whole program, so that a second fault restarts the sound instead of mixing.
void PlayWarningSound() {
  const QString path = FindDataFile(kWarningSoundFile);
  if (path.isEmpty()) return;
  static QPointer<QSoundEffect> effect;
  if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
  const QUrl source = QUrl::fromLocalFile(path);
  if (effect->source() != source) effect->setSource(source);
  effect->stop();
  effect->play();
}
#endif
