#include "app/rssi_view_dialog.h"

#include "app/common_dialogs.h"
#include "app/log_charts.h"
#include "app/save_directories.h"
#include "common/atomic_file.h"
#include "ui_rssi_view.h"

#include <QFileInfo>
#include <QStringList>

namespace quillark {

RSSIViewDialog::RSSIViewDialog(QWidget* parent, const QList<int>& values,
    const std::optional<QString>& log_filename, SaveDirectories* save_dirs)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::RSSIViewDialog>())
    , m_saveDirs(save_dirs)
{
    _ui->setupUi(this);
    // Beside the list: the values in order and their distribution.
    m_lineChart = new ThemedChartView(_ui->rssiChartFrame);
    m_lineChart->setObjectName(QStringLiteral("rssiLineChart"));
    m_histogramChart = new ThemedChartView(_ui->rssiChartFrame);
    m_histogramChart->setObjectName(QStringLiteral("rssiHistogramChart"));
    _ui->rssiChartLayout->addWidget(m_lineChart);
    _ui->rssiChartLayout->addWidget(m_histogramChart);
    connect(_ui->btnSave, &QPushButton::clicked, this, &RSSIViewDialog::save_file);

    if (log_filename && !log_filename->isEmpty()) {
        QString name = *log_filename;
        // "run.bin" is proposed as "run.log"; a name without ".bin" stays unchanged.
        m_defaultFilename = name.replace(QStringLiteral(".bin"), QStringLiteral(".log"));
    }
    // Comes last because it draws into both charts created above.
    load_rssi_values(values);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares it.
RSSIViewDialog::~RSSIViewDialog() = default;

void RSSIViewDialog::load_rssi_values(const QList<int>& values)
{
    m_values = values;
    QStringList lines;
    lines.reserve(values.size());
    for (int v : values)
        lines << QString::number(v);
    m_text = lines.join(QLatin1Char('\n'));
    m_lineChart->show_chart(make_rssi_line_chart(m_values));
    m_lineChart->setAccessibleName(
        tr("Chart of the %n RSSI values in log order, in dBm", nullptr, int(m_values.size())));
    m_histogramChart->show_chart(make_rssi_histogram_chart(m_values));
    m_histogramChart->setAccessibleName(
        tr("Histogram of the RSSI values, number of values per %1 dBm bin").arg(RSSI_BIN_WIDTH));
    m_lineChart->setAccessibleDescription(rssi_line_description(m_values));
    m_histogramChart->setAccessibleDescription(rssi_histogram_description(m_values));
    if (m_values.isEmpty())
        return;
    _ui->textRSSI->setPlainText(m_text);
}

void RSSIViewDialog::save_file()
{
    if (m_values.isEmpty()) {
        display_error(this, tr("No RSSI data!"));
        return;
    }
    // A log read from a file proposes a name beside it; one read from the device proposes no
    // name, in the directory of the last RSSI list saved.
    const QString proposed = m_defaultFilename.value_or(QString());
    const QString start = m_saveDirs ? m_saveDirs->proposed_path(SaveKind::RssiText, proposed) : proposed;
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Save RSSI Log As"), start,
        tr("Text Log (*.log);;Text Log (*.txt)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    try {
        replace_text_file(path, m_text);
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    // Reached only after a successful write, so a cancelled or failed save leaves the next
    // starting directory alone.
    if (m_saveDirs)
        m_saveDirs->remember(SaveKind::RssiText, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
}

} // namespace quillark
