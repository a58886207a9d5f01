#pragma once
// Modal dialog that lists the RSSI values picked out of a device log, one per line, with a
// note that they are not validated, and saves them as a text file. Beside the list, charts show
// the values in order and their distribution. It is given the values and
// the name of the log file they came from; it reads no logs itself.
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace Ui {
class RSSIViewDialog;
}

namespace quillark {

class ThemedChartView;
class SaveDirectories;

class RSSIViewDialog : public QDialog {
    Q_OBJECT

public:
    // `save_dirs`, when given, says where the save dialog starts and learns where it saved.
    explicit RSSIViewDialog(QWidget* parent = nullptr, const QList<int>& values = {},
        const std::optional<QString>& log_filename = std::nullopt, SaveDirectories* save_dirs = nullptr);
    ~RSSIViewDialog() override;

    // Stores the values and their text; shows the text unless the list is empty.
    void load_rssi_values(const QList<int>& values);

    const QList<int>& values() const { return m_values; }
    const QString& text() const { return m_text; }
    const std::optional<QString>& default_filename() const { return m_defaultFilename; }

public slots:
    void save_file();

private:
    std::unique_ptr<Ui::RSSIViewDialog> _ui;
    QList<int> m_values;
    QString m_text;
    std::optional<QString> m_defaultFilename;
    ThemedChartView* m_lineChart = nullptr;
    ThemedChartView* m_histogramChart = nullptr;
    SaveDirectories* m_saveDirs = nullptr;
};

} // namespace quillark
