#pragma once
// The Production window: many modules programmed at once from the desktop program. It sets up
// and drives the station (station/programming_station.h: its workers, event queue, result log
// and duplicate rule) and shows one card per port with its state, module ID, progress and
// outcome, and counters a line operator reads at a glance. Everything here runs on the GUI
// thread; the station's events arrive as queued signals (station_signals.h), and the run ends
// when the station says so: nothing here waits for it.
#include "app/production/production_counters.h"
#include "package/release_package.h"
#include "station/line_recorder.h"
#include "station/programming_station.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCloseEvent;
class QEventLoop;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;

namespace Ui {
class ProductionSetup;
}

namespace quillark {

class ProductionCard;
class StationSignals;

// How the window reaches modules; tests point the link at a private registry and shorten the
// station's waits.
struct ProductionWindowOptions {
    LinkOptions link {};
    station::StationTiming timing {};
    std::function<QString(const QString& port)> attachment {};
};

class ProductionWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ProductionWindow(QWidget* parent = nullptr, ProductionWindowOptions options = {});
    ~ProductionWindow() override;

    // Checks the set-up and starts the station. False when the set-up is refused; the reason
    // is then shown above the buttons (setup_message()).
    bool start();
    // The first Stop starts no new module and lets those in progress finish; a second one
    // abandons them.
    void stop();
    // From Start until the station has ended and the line database has taken what it could.
    bool running() const { return m_signals != nullptr || m_lineClosing != nullptr; }
    QString setup_message() const;
    // The release package of the run started last, verified at its Start; none: image files.
    // What a module is programmed with came from its bytes, and what its records should name.
    const package::VerifiedPackage* release() const { return m_release ? &*m_release : nullptr; }

    using Counters = ProductionCounts;
    const Counters& counters() const { return m_counters; }

    void load_settings();
    void save_settings() const;

signals:
    // The run has ended: no module is in progress and none will start.
    void run_ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void connect_setup();
    void browse(QLineEdit* field, const QString& title, bool save);
    // The station's configuration from the set-up, or the text that refuses it.
    std::optional<QString> check_setup(station::StationConfig& config);
    void refuse(const QString& text);
    void handle(const station::StationEvent& e);
    void station_ended();
    void line_closed(qint64 left);
    void end_run();
    void tick();
    void update_counters();
    void update_buttons();
    void show_line_notices();
    ProductionCard* card(const QString& port);

    const ProductionWindowOptions m_options;
    std::unique_ptr<Ui::ProductionSetup> m_setup;
    QWidget* m_setupBox = nullptr;
    QLabel* m_setupMessage = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_runState = nullptr;
    ProductionCounters* m_countersView = nullptr;
    QLabel* m_logShown = nullptr;
    QWidget* m_cardArea = nullptr;
    QGridLayout* m_cardGrid = nullptr;
    // The cards' clocks and the rate: what changes with time alone, once a second.
    QTimer* m_clock = nullptr;

    // The station uses both the line and the log: it is declared after them so it goes first.
    std::unique_ptr<station::LineRecorder> m_line;
    std::unique_ptr<station::ResultLog> m_log;
    std::unique_ptr<StationSignals> m_signals;
    // The line database's last deliveries, off the GUI thread, after the station has ended.
    std::unique_ptr<QThread> m_lineClosing;
    std::map<QString, ProductionCard*, bool (*)(const QString&, const QString&)> m_cards;
    Counters m_counters;
    std::optional<package::VerifiedPackage> m_release;
    QElapsedTimer m_runClock;
    int m_stops = 0;
    QEventLoop* m_closing = nullptr; // while a close waits for the run's end
};

} // namespace quillark
