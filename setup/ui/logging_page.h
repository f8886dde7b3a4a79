#pragma once

#include <QString>
#include <cstdint>
#include <vector>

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
    void SaveValues() override;

  private:
    void ViewLogs() const;

    struct TypeBox {
        QCheckBox* box;
        std::uint32_t bit;
    };
    std::vector<TypeBox> boxes_;
    QPushButton* viewLogs_;
    QString viewerDirectory_;
};
