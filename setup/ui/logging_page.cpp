/*
 * Builds the Logging page: one check box for each type of log entry, each tied to a bit of the
 * stored logging mask, and a button that starts the log viewer. LoadValues ticks each box whose
 * bit is set in the loaded mask. AddChanges rebuilds the mask from the boxes for the shown bits
 * only and passes it to the change along with the loaded mask.
 */
#include "setup/ui/logging_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/install_path.h"
#include "setup/model/parameter_settings.h"

CLoggingPage::CLoggingPage()
    : CCSPropertyPage("Logging",
                      "Which kinds of entries the collector writes to its day log files, and "
                      "a button that opens the log viewer."),
      viewLogs_(Named(new QPushButton("View Logs..."), "viewLogs")),
      viewerDirectory_(QString::fromStdString(platform::InstallDirectory())) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextLabel("Tick the types of messages you want written to the log file."));
    // The shown bits are 0x001, 0x002, 0x004, 0x040 and 0x100; the list order is the order of the
    // boxes on the page.
    const struct {
        const char* label;
        std::uint32_t bit;
        const char* help;
    } types[] = {
        {"Log error messages", 0x001,
         "Failures: a server that cannot be reached, a refused log-in, a message not taken."},
        {"Log warning messages", 0x002,
         "Problems the collector worked around, such as a refused recipient sent to the "
         "default address instead."},
        {"Log information messages", 0x004,
         "The course of each run: accounts collected and messages relayed."},
        {"Log pop session exchanges", 0x040,
         "Every command and reply of the pop sessions (passwords are not shown). Use it to "
         "find a fault; it makes the log large."},
        {"Log smtp session exchanges", 0x100,
         "Every command and reply of the smtp sessions. Use it to find a fault; it makes the "
         "log large."},
    };
    for (const auto& type : types) {
        auto* box = new QCheckBox(type.label);
        Explain(box, type.help);
        layout->addWidget(box);
        boxes_.push_back({box, type.bit});
    }
    layout->addSpacing(8);
    layout->addWidget(
        TextLabel("Log files are written to a directory 'log' under the location the Gannet was "
                  "installed. There will be one file per day with the filename format "
                  "GN<yymmdd>.log."));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(viewLogs_);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();
    Explain(viewLogs_, "Opens the log viewer on the collector's day logs.");
    connect(viewLogs_, &QPushButton::clicked, this, &CLoggingPage::ViewLogs);
}

void CLoggingPage::LoadValues() {
    loaded_ = LoadLoggingMask(loadedAsRead_);
    for (const TypeBox& type : boxes_) {
        // For example, a loaded mask of 0x043 ticks errors, warnings and pop session exchanges.
        type.box->setChecked((loaded_ & type.bit) != 0);
    }
}

// The bits the page does not show (such as the debug entries) stay as stored.
void CLoggingPage::AddChanges(SettingsChange& change) {
    // shown collects every bit the boxes stand for, and ticked only the ticked ones: with errors
    // and information ticked, shown is 0x147 and ticked is 0x005, and LoggingMaskFor combines
    // these with loaded_.
    std::uint32_t shown = 0;
    std::uint32_t ticked = 0;
    for (const TypeBox& type : boxes_) {
        shown |= type.bit;
        ticked |= type.box->isChecked() ? type.bit : 0;
    }
    change.SetChangedParameters(LoggingValues(LoggingMaskFor(loaded_, shown, ticked)),
                                LoggingValues(loaded_), loadedAsRead_, true);
}

// Started by its path with its argument apart, so that a directory with
// blanks in its name works; a viewer that cannot be started says nothing.
void CLoggingPage::ViewLogs() const {
    // The viewer runs detached, so the applet does not wait for it and it keeps running after the
    // setup closes.
    QProcess::startDetached(viewerDirectory_ + "/tideview", {"-gannet"});
}
