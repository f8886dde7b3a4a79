#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "setup/model/settings_change.h"
#include "setup/ui/cs_dialogs.h"

class QCheckBox;
class QPushButton;

// "Logging": which types of entries the day log keeps, and a way to the viewer.
class CLoggingPage : public CCSPropertyPage {
    Q_OBJECT

  public:
    CLoggingPage();

    // Where "View Logs..." looks for the viewer: the applet's own directory
    // unless a test says otherwise.
    void SetViewerDirectory(const QString& directory) { viewerDirectory_ = directory; }

  protected:
    void LoadValues() override;
    void AddChanges(SettingsChange& change) override;

  private:
    void ViewLogs() const;

    struct TypeBox {
        QCheckBox* box;
        std::uint32_t bit;
    };
    std::vector<TypeBox> boxes_;
    std::uint32_t loaded_ = 0;
    KeyAsRead loadedAsRead_;
    QPushButton* viewLogs_;
    QString viewerDirectory_;
};
