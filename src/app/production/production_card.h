#pragma once
// One port of the Production window: its name and USB location, the state in large letters with
// a coloured edge, the module ID (marked when it is a duplicate), the progress, the time, and how
// the attempt ended. The card shows only what the station said about the module at that port
// now: a new attempt or a freed port forgets the module before it.
#include "station/programming_station.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QString>
#include <optional>

class QLabel;
class QProgressBar;

namespace quillark {

// The order a person reads port names in: runs of digits compare as numbers, so /dev/pts/6
// stands before /dev/pts/10 and ttyUSB2 before ttyUSB10.
bool port_name_less(const QString& a, const QString& b);

class ProductionCard : public QGroupBox {
public:
    ProductionCard(const QString& port, QWidget* parent);

    void started(const std::optional<QString>& location);
    void set_state(station::PortState s);
    void set_identity(const QString& module_id, bool duplicate);
    void mark_duplicate();
    void set_progress(qint64 done, qint64 total);
    void finished(station::PortState s, const station::ModuleRecord& rec, const QString& log_error);
    // Watch mode: the module was taken away.
    void set_free();
    // Brings the time shown up to date.
    void tick();
    bool active() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paint_state();
    void forget_module();
    void name_it();

    QString m_port;
    QString m_moduleId;
    QLabel* m_location;
    QLabel* m_state;
    QLabel* m_id;
    QLabel* m_duplicate;
    QProgressBar* m_progress;
    QLabel* m_elapsed;
    QLabel* m_outcome;
    QLabel* m_hint;
    QElapsedTimer m_clock;
    qint64 m_endedMs = -1;
    std::optional<station::PortState> m_stateValue; // none while the port waits
    bool m_active = false;
    bool m_free = true;
    bool m_dup = false;
};

} // namespace quillark
