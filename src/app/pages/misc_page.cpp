/*
 * Opens the wiring document when the page's button is clicked, using the shared click and
 * help-link helpers.
 */
#include "app/pages/misc_page.h"

#include "ui/help_links.h"
#include "ui/on_click.h"
#include "ui_form1.h"

TMiscPage::TMiscPage(Ui::TForm1& ui) : QObject(ui.TabPage6) {
  OnClick(ui.ButtonPicMKS, this, &TMiscPage::ButtonPicMKSClick);
}

void TMiscPage::ButtonPicMKSClick() {
  OpenDocument(kWiringDocument);
}
