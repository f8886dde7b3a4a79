#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class QListWidget;

// "Marked Lines": the marked lines of the day in their order; Enter (or a
// double click) on one goes to it. A line the filter hides is listed but
// cannot be chosen.
class CMarkedLinesDialog : public QDialog {
    Q_OBJECT

  public:
    struct Entry {
        QString text;
        std::optional<std::size_t> row;  // where it is shown; nothing when hidden
    };
    CMarkedLinesDialog(const std::vector<Entry>& entries, QWidget* parent = nullptr);
    // The row chosen, once accepted.
    std::optional<std::size_t> Chosen() const { return chosen_; }
    QListWidget* List() const { return list_; }

  private:
    void Choose();

    std::vector<Entry> entries_;
    QListWidget* list_;
    std::optional<std::size_t> chosen_;
};
