#pragma once
// The Production window's counters, read at a glance from across the bench: modules programmed,
// failed (or abandoned), duplicates (red once there is one), the yield and the rate per hour.
// Each counter's accessible name says its name and value ("Failed: 2").
#include <QGroupBox>
#include <chrono>

class QLabel;

namespace quillark {

struct ProductionCounts {
    int programmed = 0;
    int failed = 0; // failed or abandoned
    int duplicates = 0;
};

class ProductionCounters : public QGroupBox {
public:
    explicit ProductionCounters(QWidget* parent);

    // `run_time`: how long the run has gone on, for the rate.
    void show_counts(const ProductionCounts& n, std::chrono::milliseconds run_time);

protected:
    void changeEvent(QEvent* event) override;

private:
    void paint_alarm();

    QLabel* m_programmed;
    QLabel* m_failed;
    QLabel* m_duplicates;
    QLabel* m_yield;
    QLabel* m_rate;
    bool m_alarm = false;
};

} // namespace quillark
