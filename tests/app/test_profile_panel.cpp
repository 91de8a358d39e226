// The calibration prints' printer row: the default profile of the first start, printers imported
// from slicer files and kept in the settings file across restarts (the panel's own save and the
// window's), editing through the form, deleting down to the default, the firmware offline.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/panels/profile_dialog.h"
#include "app/panels/profile_panel.h"
#include "app_fixture.h"
#include "pattern/profile_import.h"

namespace {

// The macro has to expand to a string literal, since it is joined with "/profile/" at compile
// time.
const QString kData = QStringLiteral(PRINTCAL_TEST_DATA "/profile/");

class ProfilePanelTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Import replaces ProfileImportChooseFiles, which would otherwise stay replaced for the tests
    // that follow, so it is saved here and put back in TearDown.
    savedChooser_ = ProfileImportChooseFiles;
  }
  void TearDown() override {
    ProfileImportChooseFiles = savedChooser_;
    AppFixture::TearDown();
  }

  // The window's printer row: the page's when the window has one, else one of the test's own.
  TProfilePanel* Panel() {
    // The form owns a panel made here, so a second call finds that one again instead of making
    // another. After a restart the tests call this anew instead of keeping the old pointer.
    if (auto* panel = Form().findChild<TProfilePanel*>()) return panel;
    return new TProfilePanel(&Form(), SettingsPath());
  }
  static QStringList Printers(TProfilePanel* panel) {
    auto* combo = panel->findChild<QComboBox*>(QStringLiteral("ComboBoxPatternPrinter"));
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
    return names;
  }
  static void Click(TProfilePanel* panel, const char* button) {
    panel->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  }
  static void Import(TProfilePanel* panel, const QStringList& files) {
    // The lambda answers in place of a file dialog. It copies the list because it stays installed
    // after Import returns.
    ProfileImportChooseFiles = [files](QWidget*) { return files; };
    Click(panel, "ButtonPatternPrinterImport");
  }
  static void Choose(TProfilePanel* panel, const QString& name) {
    auto* combo = panel->findChild<QComboBox*>(QStringLiteral("ComboBoxPatternPrinter"));
    const int index = combo->findText(name);
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // Changing the index from code does not emit activated(), which Qt reserves for a choice by
    // the user, so the signal is sent by hand.
    emit combo->activated(index);
  }
  // Opens "Изменить…" and runs `fill` on the form once it is on screen; the form stays open for
  // `fill` to close.
  static void EditWith(TProfilePanel* panel, const std::function<void(TProfileDialog*)>& fill) {
    // Queued before the click because the click does not return while the modal form is open; the
    // timer then fires inside the form's own event loop.
    QTimer::singleShot(0, [fill] {
      auto* dialog = qobject_cast<TProfileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr) << "the form opens modal";
      fill(dialog);
      // A form left open would keep the click from returning and hang the test, so it is rejected
      // here. This also covers a `fill` that ended early at a failed ASSERT.
      if (dialog->isVisible()) dialog->reject();
    });
    Click(panel, "ButtonPatternPrinterEdit");
  }
  static void Enter(TProfileDialog* dialog, const char* name, const QString& text) {
    // setText() emits textChanged but not textEdited, so the form's check must not depend on
    // typing if the tests are to see its result at once.
    dialog->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
  }
  static QPushButton* Ok(TProfileDialog* dialog) {
    return dialog->findChild<QPushButton*>(QStringLiteral("ButtonProfileOk"));
  }
  QString SettingsText() {
    QFile file(SettingsPath());
    // Opened without text mode, so the file's "\r\n" line ends stay visible to the tests. A file
    // that cannot be opened gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  std::function<QStringList(QWidget*)> savedChooser_;
};

TEST_F(ProfilePanelTest, TheFirstStartHasTheDefaultProfile) {
  TProfilePanel* panel = Panel();
  EXPECT_EQ(Printers(panel), QStringList{QString::fromStdString(DefaultPrintProfile().name)});
  // Comparing the two profiles as config text covers the fields that ProfileToConfig writes
  // without naming them here.
  EXPECT_EQ(ProfileToConfig(panel->Profile()), ProfileToConfig(DefaultPrintProfile()));
  EXPECT_EQ(panel->findChild<QComboBox*>(QStringLiteral("ComboBoxPatternPrinter"))->accessibleName(),
            QStringLiteral("Принтер"));
  EXPECT_LE(panel->width(), 697);
}

TEST_F(ProfilePanelTest, ImportedPrintersAndTheChoiceSurviveRestarts) {
  TProfilePanel* panel = Panel();
  int changed = 0;
  // Counts changes of the chosen profile: one for each Import call, though the second reads three
  // files, and one for the choice from the list, 3 in total.
  QObject::connect(panel, &TProfilePanel::profileChanged, [&changed] { ++changed; });
  Import(panel, {kData + "ender3-prusaslicer-2.7.ini"});
  Import(panel, {kData + "orca-printer.json", kData + "orca-filament.json", kData + "orca-process.json"});
  const QStringList names{QString::fromStdString(DefaultPrintProfile().name),
                          QStringLiteral("Creality Ender-3 (BLTouch)"), QStringLiteral("My Ender-3 0.4 nozzle")};
  EXPECT_EQ(Printers(panel), names);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(panel->Profile().name, "My Ender-3 0.4 nozzle") << "an imported printer is chosen";
  EXPECT_EQ(panel->Profile().printAccelerationMmS2, 700) << "the process preset is read after the printer's";
  ASSERT_EQ(boxes.seen().size(), 2u) << "each import tells what it took";
  const QString told = boxes.seen().back().text;
  EXPECT_TRUE(told.startsWith(QStringLiteral("Добавлен принтер «My Ender-3 0.4 nozzle».\nВзято ключей: ")))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("Не использовано ключей: "))) << told.toStdString();

  Choose(panel, names[1]);
  EXPECT_EQ(changed, 3);
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("TDBPatternPrinter=Creality Ender-3 (BLTouch)\r\n")))
      << "the panel saves the choice at once";

  StartProgramAgain();  // nothing saved by the window: the panel's own entries stand
  panel = Panel();
  EXPECT_EQ(Printers(panel), names);
  EXPECT_EQ(panel->Profile().name, "Creality Ender-3 (BLTouch)");
  // The bed's extent shows that the profile's values came back from the file and not just its
  // name.
  EXPECT_EQ(BedBox(panel->Profile().bedShape).maxX, 235);

  RestartProgram();  // the window's save writes the file anew from its entries
  panel = Panel();
  EXPECT_EQ(Printers(panel), names) << "the window's save keeps the printers";
  EXPECT_EQ(panel->Profile().name, "Creality Ender-3 (BLTouch)");
  // The printer that was not chosen has to survive the window's save with its values too.
  Choose(panel, names[2]);
  EXPECT_EQ(panel->Profile().printAccelerationMmS2, 700);
}

TEST_F(ProfilePanelTest, DeletingTheLastPrinterLeavesTheDefault) {
  TProfilePanel* panel = Panel();
  Import(panel, {kData + "ender3-prusaslicer-2.7.ini"});
  // The first click removes the imported printer and leaves the default that stood beside it. The
  // second deletes the default itself, after which the list must again hold the default instead of
  // being empty.
  Click(panel, "ButtonPatternPrinterDelete");
  EXPECT_EQ(boxes.seen().back().text, QStringLiteral("Удалить принтер «Creality Ender-3 (BLTouch)»?"));
  EXPECT_EQ(Printers(panel), QStringList{QString::fromStdString(DefaultPrintProfile().name)});
  Click(panel, "ButtonPatternPrinterDelete");
  EXPECT_EQ(Printers(panel), QStringList{QString::fromStdString(DefaultPrintProfile().name)});
  EXPECT_EQ(ProfileToConfig(panel->Profile()), ProfileToConfig(DefaultPrintProfile()));
  EXPECT_FALSE(SettingsText().contains(QStringLiteral("TDBPatternPrinter2="))) << "no deleted entry stays";
  StartProgramAgain();
  EXPECT_EQ(Printers(Panel()), QStringList{QString::fromStdString(DefaultPrintProfile().name)});
}

TEST_F(ProfilePanelTest, AFileWithoutANameIsNamedAfterItAndItsRoundBedIsShownRound) {
  TProfilePanel* panel = Panel();
  Import(panel, {kData + "delta-superslicer.ini"});
  EXPECT_EQ(panel->Profile().name, "delta-superslicer");
  // The profile stores the bed as outline points, so the form has to recognise the circle and work
  // out its diameter from them.
  EditWith(panel, [](TProfileDialog* dialog) {
    EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("RadioProfileBedRound"))->isChecked());
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("EditProfileBedDiameter"))->text(), QStringLiteral("200"));
  });
}

TEST_F(ProfilePanelTest, TheFormRefusesAFaultAndKeepsWhatIsEntered) {
  TProfilePanel* panel = Panel();
  EditWith(panel, [](TProfileDialog* dialog) {
    // Zero is a number but no usable nozzle; "abc" is not a number and gets a message of its own.
    Enter(dialog, "EditProfileNozzle", QStringLiteral("0"));
    const QString fault = dialog->findChild<QLabel*>(QStringLiteral("LabelProfileFault"))->text();
    EXPECT_FALSE(fault.isEmpty()) << "a nozzle of 0 is a fault";
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    Enter(dialog, "EditProfileNozzle", QStringLiteral("abc"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("LabelProfileFault"))->text(),
              QStringLiteral("Не все поля — числа."));
    Enter(dialog, "EditProfileNozzle", QStringLiteral("0.6"));
    Enter(dialog, "EditProfileLayerHeight", QStringLiteral("0.3"));
    Enter(dialog, "EditProfileName", QStringLiteral("Дельта"));
    dialog->findChild<QRadioButton*>(QStringLiteral("RadioProfileBedRound"))->setChecked(true);
    Enter(dialog, "EditProfileBedDiameter", QStringLiteral("180"));
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    Ok(dialog)->click();
  });
  const TPrintProfile profile = panel->Profile();
  EXPECT_EQ(Printers(panel), QStringList{QStringLiteral("Дельта")}) << "the printer is renamed, not copied";
  EXPECT_EQ(profile.nozzleDiameterMm, 0.6);
  EXPECT_EQ(profile.layerHeightMm, 0.3);
  EXPECT_TRUE(RoundBed(profile.bedShape));
  // The form's round bed is centred on the origin, so a diameter of 180 gives a largest X of 90.
  // The point (0, 89) then lies 1 mm inside the edge.
  EXPECT_NEAR(BedBox(profile.bedShape).maxX, 90, 1e-9);
  EXPECT_TRUE(InsideBed(profile.bedShape, 0, 89));
}

TEST_F(ProfilePanelTest, AnImportedPolygonIsKeptUnlessChanged) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("l-shaped.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The six corners make a 200 by 200 square without its quarter beyond 100 in X and Y, a shape
  // that neither a rectangle nor a circle can describe.
  file.write("printer_settings_id = L\nbed_shape = 0x0,200x0,200x100,100x100,100x200,0x200\n");
  // Closing writes out the buffered text before the import reads the file.
  file.close();
  TProfilePanel* panel = Panel();
  Import(panel, {path});
  const std::vector<TBedPoint> outline = panel->Profile().bedShape;
  ASSERT_EQ(outline.size(), 6u);
  EditWith(panel, [](TProfileDialog* dialog) {
    auto* polygon = dialog->findChild<QRadioButton*>(QStringLiteral("RadioProfileBedPolygon"));
    EXPECT_TRUE(polygon->isChecked());
    EXPECT_EQ(polygon->text(), QStringLiteral("Многоугольник из 6 точек"));
    // Another field is changed so that OK has something to store while the polygon stays
    // untouched.
    Enter(dialog, "EditProfileFan", QStringLiteral("50"));
    Ok(dialog)->click();
  });
  EXPECT_EQ(panel->Profile().fanPercent, 50);
  const std::vector<TBedPoint> kept = panel->Profile().bedShape;
  ASSERT_EQ(kept.size(), outline.size()) << "the outline is kept as imported";
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].x, outline[i].x);
    EXPECT_EQ(kept[i].y, outline[i].y);
  }
}

TEST_F(ProfilePanelTest, TheFirmwareIsAskedOnlyOnline) {
  // Nothing connects in this test, so the click must end at the notice.
  Click(Panel(), "ButtonPatternPrinterAsk");
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру."));
}

}  // namespace
