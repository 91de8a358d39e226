// The settings button, the two author links and the two help documents.
#include "app/form1.h"
#include "ui/help_links.h"
#include "ui/notice.h"
#include "ui/settings.h"

void TForm1::ButtonSaveOptionsClick() {
  // A failed save has shown its error box; it must not be followed by "Сохранено.".
  if (SaveFormSettings(this, settingsFile_)) ShowNotice(QStringLiteral("Сохранено."), true, TooltipColour());
}

void TForm1::BitBtnMailToClick() { OpenLink(Descramble(MailLinkCode)); }

void TForm1::BitBtnDonateClick() { OpenLink(Descramble(DonateLinkCode)); }

void TForm1::ButtonOpenTempColumnSTLClick() { OpenDocument(kTowerModelDocument); }

void TForm1::ButtonPicMKSClick() { OpenDocument(kWiringDocument); }
