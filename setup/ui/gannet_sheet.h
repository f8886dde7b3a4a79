/*
 * Declares the setup sheet that creates one page of each kind in its constructor and adds them as
 * tabs. Its accessors return those pages, so callers such as tests can reach each page's controls.
 */
#pragma once

#include "setup/ui/cs_dialogs.h"

class CAboutPage;
class CGeneralPage;
class CLoggingPage;
class CPopCollectionPage;
class CTimeoutPage;

// "Gannet Setup": the sheet of the collector's settings, OK, Cancel and Help.
class CGannetSheet : public CCSPropertySheet {
    Q_OBJECT

  public:
    CGannetSheet();

    CGeneralPage* General() const { return general_; }
    CPopCollectionPage* PopCollection() const { return popCollection_; }
    CLoggingPage* Logging() const { return logging_; }
    CTimeoutPage* Timeouts() const { return timeouts_; }
    CAboutPage* About() const { return about_; }

  private:
    CGeneralPage* general_;
    CPopCollectionPage* popCollection_;
    CLoggingPage* logging_;
    CTimeoutPage* timeouts_;
    CAboutPage* about_;
};
