/*
 * Builds the Gannet Setup sheet with its five pages in a fixed tab order and adds the window's
 * system menu. When SettingsReadOnlyReason gives a non-empty text, the sheet shows that text at
 * the top and disables OK.
 */
#include "setup/ui/gannet_sheet.h"

#include "setup/model/settings_change.h"
#include "setup/ui/about_page.h"
#include "setup/ui/general_page.h"
#include "setup/ui/logging_page.h"
#include "setup/ui/pop_collection_page.h"
#include "setup/ui/timeout_page.h"

CGannetSheet::CGannetSheet()
    : CCSPropertySheet("Gannet Setup", nullptr),
      general_(new CGeneralPage),
      popCollection_(new CPopCollectionPage),
      logging_(new CLoggingPage),
      timeouts_(new CTimeoutPage),
      about_(new CAboutPage) {
    AddPage(general_);
    AddPage(popCollection_);
    AddPage(logging_);
    AddPage(timeouts_);
    AddPage(about_);
    setWindowFlag(Qt::WindowSystemMenuHint, true);
    const std::string readOnly = SettingsReadOnlyReason();
    if (!readOnly.empty()) {
        ShowReadOnly(QString::fromStdString(readOnly));
    }
}
