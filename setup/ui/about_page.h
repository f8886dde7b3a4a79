#pragma once

#include <QString>
#include <QStringList>

#include "setup/ui/cs_dialogs.h"

// "About": the program's picture with its notice, version and contact lines.
class CAboutPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CAboutPage();

    // "Version major.minor.build" from the program's own version stamp.
    const QString& VersionLine() const { return version_; }

  protected:
    void LoadValues() override {}
    void AddChanges(SettingsChange& /*change*/) override {}
    void paintEvent(QPaintEvent* event) override;

  private:
    QString version_;
};
