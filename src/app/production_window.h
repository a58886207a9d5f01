#pragma once
// The Production window: many modules programmed at once from the desktop program. It sets up
// and drives the station (station/programming_station.h: its workers, event queue, result log
// and duplicate rule) and shows one card per port with its state, module ID, progress and
// outcome, and counters a line operator reads at a glance. Everything here runs on the GUI
// thread; the station's workers only fill its event queue, which a timer empties.
#include "station/line_recorder.h"
#include "station/programming_station.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace quillark {

class MainWindow;
class ProductionCard;

// How the window reaches modules; tests point the link at a private registry and shorten the
// station's waits.
struct ProductionWindowOptions {
    LinkOptions link {};
    station::StationTiming timing {};
    std::function<QString(const QString& port)> attachment {};
    std::chrono::milliseconds poll_interval { 100 }; // how often the event queue is emptied
};

class ProductionWindow : public QWidget {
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
    bool running() const { return m_station != nullptr; }
    QString setup_message() const;

    struct Counters {
        int programmed = 0;
        int failed = 0; // failed or abandoned
        int duplicates = 0;
    };
    const Counters& counters() const { return m_counters; }

    void load_settings();
    void save_settings() const;

signals:
    // The run has ended: no module is in progress and none will start.
    void run_ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void browse(QLineEdit* field, const QString& title, bool save);
    // The station's configuration from the set-up, or the text that refuses it.
    std::optional<QString> check_setup(station::StationConfig& config);
    void refuse(const QString& text);
    void poll();
    void handle(const station::StationEvent& e);
    void end_run();
    void update_counters();
    void update_buttons();
    void show_line_notices();
    void close_line();
    ProductionCard* card(const QString& port);

    const ProductionWindowOptions m_options;
    QLineEdit* m_systemImage = nullptr;
    QLineEdit* m_userApp = nullptr;
    QLineEdit* m_networkInfo = nullptr;
    QLineEdit* m_merged = nullptr;
    QRadioButton* m_allPorts = nullptr;
    QRadioButton* m_watch = nullptr;
    QLineEdit* m_logPath = nullptr;
    QCheckBox* m_csvOn = nullptr;
    QLineEdit* m_csvPath = nullptr;
    QLineEdit* m_dbUrl = nullptr;
    QLineEdit* m_stationName = nullptr;
    QCheckBox* m_refuseDuplicates = nullptr;
    QCheckBox* m_purge = nullptr;
    QCheckBox* m_boot = nullptr;
    QLineEdit* m_bootText = nullptr;
    QDoubleSpinBox* m_bootTimeout = nullptr;
    QLabel* m_setupMessage = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_runState = nullptr;
    QLabel* m_programmed = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_duplicates = nullptr;
    QLabel* m_yield = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_logShown = nullptr;
    QWidget* m_cardArea = nullptr;
    QGridLayout* m_cardGrid = nullptr;
    QTimer* m_poll = nullptr;

    // The station uses both the line and the log: it is declared after them so it goes first.
    std::unique_ptr<station::LineRecorder> m_line;
    std::unique_ptr<station::ResultLog> m_log;
    std::unique_ptr<station::ProgrammingStation> m_station;
    std::map<QString, ProductionCard*> m_cards;
    Counters m_counters;
    QElapsedTimer m_runClock;
    int m_stops = 0;
};

// The main window's way in: a "Production..." button beside Refresh and Help, and Ctrl+Shift+P.
void install_production_entry(MainWindow& window);

} // namespace quillark
