#include "app/production/production_window.h"

#include "app/common_dialogs.h"
#include "app/production/production_card.h"
#include "app/production/station_signals.h"
#include "app/theme.h"
#include "app/trusted_keys.h"
#include "link/image_file.h"
#include "link/update_list.h"
#include "package/package_images.h"
#include "ui_production_setup.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quillark {

using station::PortState;
using station::StationEvent;

namespace {

const QString SETTINGS_GROUP = QStringLiteral("Production");

// How many cards stand side by side.
constexpr int CARD_COLUMNS = 4;

// The cards' clocks show seconds.
constexpr std::chrono::milliseconds CLOCK_INTERVAL { 1000 };

// How long the line database may take its last records when a run ends; what it has not taken
// then waits in the spool for the next start.
constexpr std::chrono::seconds LINE_FLUSH_TIMEOUT { 3 };

// "<path>: <reason>" when the image file cannot be opened. What else may be wrong with it (a
// FIFO, a device, an empty file) is refused when the list is built, without opening such a file.
std::optional<QString> unreadable(const QString& path)
{
    try {
        read_regular_file(path);
    } catch (const ImageFileError& e) {
        if (e.kind() == ImageFileError::Kind::CannotOpen)
            return QStringLiteral("%1: %2").arg(path, e.reason());
    }
    return std::nullopt;
}

// The URL as the settings may keep it: without a password, wherever the URL carried one.
QString without_password(const QString& url)
{
    try {
        const station::DatabaseUrl parsed = station::parse_database_url(url);
        if (parsed.password)
            return parsed.display();
    } catch (const station::LineDatabaseError&) {
        // Refused at Start, but kept for the operator to correct: without what looks like a
        // password (user:secret@, ?password=secret).
        return station::redact_url(url);
    }
    return url;
}

} // namespace

ProductionWindow::ProductionWindow(QWidget* parent, ProductionWindowOptions options)
    : QMainWindow(parent, Qt::Window)
    , m_options(std::move(options))
    , m_setup(std::make_unique<Ui::ProductionSetup>())
    , m_cards(&port_name_less)
{
    setObjectName(QStringLiteral("production"));
    setWindowTitle(tr("Production - Tarvexa Quillark"));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);

    auto* setupBox = new QGroupBox(central);
    m_setup->setupUi(setupBox);
    m_setupBox = setupBox;
    root->addWidget(setupBox);

    // ---- run controls and the refusal of a set-up ----
    m_setupMessage = new QLabel(central);
    m_setupMessage->setObjectName(QStringLiteral("labelSetupMessage"));
    m_setupMessage->setWordWrap(true);
    QFont bold = m_setupMessage->font();
    bold.setBold(true);
    m_setupMessage->setFont(bold);
    m_setupMessage->hide();
    root->addWidget(m_setupMessage);

    auto* controls = new QHBoxLayout;
    m_start = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), tr("&Start"), central);
    m_start->setObjectName(QStringLiteral("btnStart"));
    m_start->setToolTip(tr("Start programming (F5)"));
    m_start->setMinimumWidth(140);
    m_stop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), tr("S&top"), central);
    m_stop->setObjectName(QStringLiteral("btnStop"));
    m_stop->setToolTip(
        tr("Finish the modules in progress and start no new one; a second Stop abandons them (Shift+F5)"));
    m_stop->setMinimumWidth(140);
    m_runState = new QLabel(central);
    m_runState->setObjectName(QStringLiteral("labelRunState"));
    m_runState->setWordWrap(true);
    controls->addWidget(m_start);
    controls->addWidget(m_stop);
    controls->addSpacing(12);
    controls->addWidget(m_runState, 1);
    root->addLayout(controls);

    m_countersView = new ProductionCounters(central);
    root->addWidget(m_countersView);
    m_logShown = new QLabel(central);
    m_logShown->setObjectName(QStringLiteral("labelLogPath"));
    m_logShown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(m_logShown);

    // ---- the cards ----
    auto* scroll = new QScrollArea(central);
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(tr("Modules"));
    m_cardArea = new QWidget(scroll);
    m_cardArea->setObjectName(QStringLiteral("cardArea"));
    // The grid keeps to the size its cards ask for, at the top left; the rest stays empty.
    auto* cardRows = new QVBoxLayout(m_cardArea);
    auto* cardColumns = new QHBoxLayout;
    m_cardGrid = new QGridLayout;
    cardColumns->addLayout(m_cardGrid);
    cardColumns->addStretch(1);
    cardRows->addLayout(cardColumns);
    cardRows->addStretch(1);
    scroll->setWidget(m_cardArea);
    root->addWidget(scroll, 1);

    m_clock = new QTimer(this);
    m_clock->setInterval(CLOCK_INTERVAL);
    connect(m_clock, &QTimer::timeout, this, &ProductionWindow::tick);

    connect_setup();
    load_settings();
    update_buttons();
    update_counters();
    resize(1040, 720);
}

ProductionWindow::~ProductionWindow()
{
    // The station's destructor abandons what is in progress and waits for its threads; the
    // log it writes to goes after it, and the line after its last deliveries.
    m_signals.reset();
    if (m_lineClosing)
        m_lineClosing->wait();
    m_lineClosing.reset();
    m_line.reset();
    m_log.reset();
}

void ProductionWindow::connect_setup()
{
    Ui::ProductionSetup& ui = *m_setup;
    const struct {
        QPushButton* button;
        QLineEdit* field;
        bool save;
    } browsing[] = {
        { ui.browseSystemImage, ui.lineEditSystemImage, false },
        { ui.browseUserApp, ui.lineEditUserApp, false },
        { ui.browseNetworkInfo, ui.lineEditNetworkInfo, false },
        { ui.browseMerged, ui.lineEditMerged, false },
        { ui.browseLog, ui.lineEditLog, true },
        { ui.browseCsv, ui.lineEditCsv, true },
    };
    for (const auto& b : browsing) {
        b.button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        connect(b.button, &QPushButton::clicked, this,
            [this, b] { browse(b.field, b.button->accessibleName(), b.save); });
    }
    ui.browsePackage->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(ui.browsePackage, &QPushButton::clicked, this, [this] {
        QLineEdit* field = m_setup->lineEditPackage;
        const QString chosen
            = choose_file({ FileDialogKind::Open, this, m_setup->browsePackage->accessibleName(),
                field->text().isEmpty() ? QDir::homePath() : field->text(),
                tr("Release Packages (*.qpkg);;All files (*)") });
        if (!chosen.isEmpty())
            field->setText(chosen);
    });
    // The clear buttons inside the fields, for those who do not see the cross.
    for (QLineEdit* field : m_setupBox->findChildren<QLineEdit*>()) {
        for (QToolButton* clear : field->findChildren<QToolButton*>())
            clear->setAccessibleName(tr("Clear"));
    }
    ui.lineEditStation->setPlaceholderText(station::default_station_name());
    ui.lineEditCsv->setEnabled(false);
    connect(ui.checkBoxCsv, &QCheckBox::toggled, ui.lineEditCsv, &QWidget::setEnabled);
    for (QWidget* w :
        { static_cast<QWidget*>(ui.lineEditBootText), static_cast<QWidget*>(ui.spinBootTimeout) })
        connect(ui.checkBoxBoot, &QCheckBox::toggled, w, &QWidget::setEnabled);

    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    connect(m_stop, &QPushButton::clicked, this, &ProductionWindow::stop);
    auto* startKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(startKey, &QShortcut::activated, this, [this] {
        if (m_start->isEnabled())
            start();
    });
    auto* stopKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), this);
    connect(stopKey, &QShortcut::activated, this, [this] {
        if (m_stop->isEnabled())
            stop();
    });
}

void ProductionWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window of its own, with its own taskbar entry: not a transient of the main window,
    // which window managers keep out of the taskbar and stack above their parent.
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(nullptr);
}

void ProductionWindow::browse(QLineEdit* field, const QString& title, bool save)
{
    const QString start = field->text().isEmpty() ? QDir::homePath() : field->text();
    const QString chosen = choose_file({ save ? FileDialogKind::Save : FileDialogKind::Open, this, title,
        start, save ? QString() : tr("Images (*.bin);;All files (*)") });
    if (!chosen.isEmpty())
        field->setText(chosen);
}

QString ProductionWindow::setup_message() const
{
    return m_setupMessage->isVisible() || !m_setupMessage->text().isEmpty() ? m_setupMessage->text()
                                                                            : QString();
}

void ProductionWindow::refuse(const QString& text)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, state_color(StateColor::Alarm, palette()));
    m_setupMessage->setPalette(p);
    m_setupMessage->setText(text);
    m_setupMessage->setAccessibleName(text);
    m_setupMessage->show();
}

std::optional<QString> ProductionWindow::check_setup(station::StationConfig& config)
{
    const Ui::ProductionSetup& ui = *m_setup;
    ImageFileOptions files;
    files.system_image = ui.lineEditSystemImage->text().trimmed();
    files.user_app = ui.lineEditUserApp->text().trimmed();
    files.network_info = ui.lineEditNetworkInfo->text().trimmed();
    files.merged = ui.lineEditMerged->text().trimmed();
    const QString package_path = ui.lineEditPackage->text().trimmed();
    const bool no_files = files.system_image.isEmpty() && files.user_app.isEmpty()
        && files.network_info.isEmpty() && files.merged.isEmpty();
    m_release.reset();
    if (!package_path.isEmpty()) {
        if (!no_files)
            return tr("Choose either a release package or image files, not both.");
        try {
            // Verified at every Start: what the modules get is what was checked now.
            m_release = package::verify_package(package_path, trusted_keys());
            config.images = station::load_package_images(*m_release);
            // Each module is checked against the release after its identity, and every record
            // names it.
            config.release = station::station_release(*m_release);
        } catch (const package::PackageError& e) {
            return e.text();
        } catch (const package::SignatureError& e) {
            return e.text();
        } catch (const LinkError& e) {
            return e.text().trimmed();
        }
    } else {
        if (!no_files && ui.checkBoxRequirePackage->isChecked())
            return tr("Only signed release packages are programmed here: choose a release package instead of "
                      "image files.");
        if (no_files && !ui.checkBoxPurge->isChecked() && !ui.checkBoxBoot->isChecked())
            return tr("No updates selected");
        for (const QString& path : { files.system_image, files.user_app, files.network_info, files.merged }) {
            if (path.isEmpty())
                continue;
            if (const auto reason = unreadable(path))
                return tr("File not found: %1").arg(*reason);
        }
        try {
            // Every image is read once here, merged files split as the Update tab splits them:
            // every module gets these bytes.
            config.images = station::load_images(build_update_list(files));
        } catch (const UpdateListError& e) {
            return e.text().trimmed();
        } catch (const LinkError& e) {
            return e.text().trimmed();
        }
    }
    if (ui.checkBoxBoot->isChecked() && ui.lineEditBootText->text().isEmpty())
        return tr("Enter the text to wait for on the console after the boot");
    if (ui.lineEditLog->text().trimmed().isEmpty())
        return tr("Choose the result log file");
    if (const QString db = ui.lineEditDatabase->text().trimmed(); !db.isEmpty()) {
        try {
            // The set-up is kept in the settings, so a password there would be stored in the clear.
            if (station::parse_database_url(db).password)
                return tr("The line database's password goes in ~/.pgpass or a service file, not in the "
                          "URL: the window keeps its set-up in the settings");
        } catch (const station::LineDatabaseError& e) {
            return QString::fromUtf8(e.what());
        }
    }
    if (ui.checkBoxCsv->isChecked() && ui.lineEditCsv->text().trimmed().isEmpty())
        return tr("Choose the CSV file, or clear \"Also write CSV\"");
    config.watch = ui.radioWatch->isChecked();
    config.purge = ui.checkBoxPurge->isChecked();
    if (ui.checkBoxBoot->isChecked())
        config.boot_expect = ui.lineEditBootText->text();
    config.boot_timeout = std::chrono::milliseconds(qint64(ui.spinBootTimeout->value() * 1000));
    config.link = m_options.link;
    config.timing = m_options.timing;
    config.attachment = m_options.attachment;
    return std::nullopt;
}

bool ProductionWindow::start()
{
    if (running())
        return false;
    const Ui::ProductionSetup& ui = *m_setup;
    station::StationConfig config;
    if (const auto problem = check_setup(config)) {
        refuse(*problem);
        return false;
    }
    if (!ui.lineEditSystemImage->text().trimmed().isEmpty() && ui.lineEditUserApp->text().trimmed().isEmpty()
        && ui.lineEditMerged->text().trimmed().isEmpty()
        && !display_ok_cancel(this,
            tr("Programming a system image may overwrite the existing user app, and no new user app has been "
               "specified. Are you sure you want to continue?")))
        return false;
    try {
        const QString csv = ui.lineEditCsv->text().trimmed();
        m_log = std::make_unique<station::ResultLog>(ui.lineEditLog->text().trimmed(),
            ui.checkBoxCsv->isChecked() ? std::optional<QString>(csv) : std::nullopt);
    } catch (const station::ResultLogError& e) {
        refuse(QString::fromUtf8(e.what()));
        return false;
    }
    if (const QString db = ui.lineEditDatabase->text().trimmed(); !db.isEmpty()) {
        station::LineSettings line;
        line.database_url = db;
        line.station = ui.lineEditStation->text().trimmed();
        line.duplicates = ui.checkBoxRefuseDuplicates->isChecked() ? station::DuplicatePolicy::Refuse
                                                                   : station::DuplicatePolicy::Flag;
        try {
            m_line = std::make_unique<station::LineRecorder>(line, m_log->path());
        } catch (const std::exception& e) {
            // A refused login, a missing database, a spool in use: nothing is started.
            m_log.reset();
            refuse(QString::fromUtf8(e.what()));
            return false;
        }
        config.line = m_line.get();
    }
    m_setupMessage->clear();
    m_setupMessage->hide();
    save_settings();

    // A new run starts with a clean board.
    for (auto& [port, c] : m_cards)
        delete c;
    m_cards.clear();
    m_counters = {};
    m_stops = 0;
    m_runClock.start();
    m_logShown->setText(tr("Result log: %1").arg(QDir::toNativeSeparators(m_log->path())));
    if (m_log->repaired_bytes() > 0) {
        m_runState->setText(
            tr("Result log: removed an incomplete last record (%1 bytes) left by an interrupted run")
                .arg(m_log->repaired_bytes()));
    }

    const bool watch = config.watch;
    m_signals = std::make_unique<StationSignals>(std::move(config), *m_log);
    connect(m_signals.get(), &StationSignals::event, this, &ProductionWindow::handle);
    // Queued: the run is taken down after the adapter has finished emitting.
    connect(m_signals.get(), &StationSignals::ended, this, &ProductionWindow::station_ended,
        Qt::QueuedConnection);
    const int started = m_signals->start();
    if (!watch && started == 0) {
        m_signals.reset();
        m_line.reset();
        m_log.reset();
        refuse(tr("No module port present"));
        update_buttons();
        return false;
    }
    show_line_notices();
    if (m_log->repaired_bytes() == 0) {
        m_runState->setText(watch ? tr("Watching for modules: plug them in")
                                  : tr("Programming %n module(s)", nullptr, started));
    }
    m_clock->start();
    update_buttons();
    update_counters();
    return true;
}

void ProductionWindow::stop()
{
    if (!m_signals || m_signals->has_ended())
        return;
    ++m_stops;
    QStringList busy;
    for (const QString& p : m_signals->station().busy_ports())
        busy << p;
    if (m_stops == 1) {
        m_signals->station().finish();
        m_runState->setText(busy.isEmpty()
                ? tr("Stopping")
                : tr("Finishing the modules in progress at %1. Stop again abandons them.")
                      .arg(busy.join(QStringLiteral(", "))));
    } else {
        m_signals->station().abandon();
        m_runState->setText(busy.isEmpty()
                ? tr("Stopping")
                : tr("Abandoning the modules in progress at %1").arg(busy.join(QStringLiteral(", "))));
    }
    update_buttons();
}

ProductionCard* ProductionWindow::card(const QString& port)
{
    auto it = m_cards.find(port);
    if (it != m_cards.end())
        return it->second;
    auto* c = new ProductionCard(port, m_cardArea);
    m_cards.emplace(port, c);
    // The cards stand in the order of their port names, so a port keeps its place on the bench
    // from one run to the next.
    for (const auto& [name, widget] : m_cards)
        m_cardGrid->removeWidget(widget);
    int i = 0;
    for (const auto& [name, widget] : m_cards) {
        m_cardGrid->addWidget(widget, i / CARD_COLUMNS, i % CARD_COLUMNS);
        ++i;
    }
    c->show();
    return c;
}

void ProductionWindow::handle(const StationEvent& e)
{
    ProductionCard* c = card(e.port);
    switch (e.kind) {
    case StationEvent::Kind::Started:
        c->started(e.usb_location);
        break;
    case StationEvent::Kind::State:
        c->set_state(e.state);
        break;
    case StationEvent::Kind::Identity:
        c->set_identity(e.module_id, e.duplicate);
        break;
    case StationEvent::Kind::Duplicate:
        c->mark_duplicate();
        break;
    case StationEvent::Kind::Progress:
        c->set_progress(e.done_bytes, e.total_bytes);
        break;
    case StationEvent::Kind::Finished:
        if (e.record) {
            c->finished(e.state, *e.record, e.text);
            if (e.state == PortState::Done)
                ++m_counters.programmed;
            else
                ++m_counters.failed;
            if (e.record->duplicate)
                ++m_counters.duplicates;
            update_counters();
        }
        if (!e.text.isEmpty() && m_stops == 0) {
            // A module without its record is not done: start no more.
            m_signals->station().finish();
            m_stops = 1;
            refuse(tr("%1; no new modules are started").arg(e.text));
        }
        show_line_notices();
        break;
    case StationEvent::Kind::PortGone:
        c->set_free();
        break;
    case StationEvent::Kind::Notice:
        m_runState->setText(e.text);
        break;
    }
}

void ProductionWindow::station_ended()
{
    if (!m_signals)
        return;
    m_clock->stop();
    // Every thread of the station has ended: this joins them at once.
    m_signals.reset();
    update_buttons();
    if (!m_line) {
        end_run();
        return;
    }
    // Records still in the spool go now if the database answers, else at the next start; the
    // wait is the line's, off this thread.
    show_line_notices();
    auto left = std::make_shared<qint64>(0);
    station::LineRecorder* line = m_line.get();
    m_lineClosing.reset(QThread::create([line, left] { *left = line->flush(LINE_FLUSH_TIMEOUT); }));
    connect(m_lineClosing.get(), &QThread::finished, this, [this, left] { line_closed(*left); });
    m_lineClosing->start();
}

void ProductionWindow::line_closed(qint64 left)
{
    m_lineClosing->wait();
    m_lineClosing.reset();
    show_line_notices();
    if (left > 0) {
        m_logShown->setText(m_logShown->text() + QLatin1Char('\n')
            + tr("%n record(s) wait in %1 for the line database; they are delivered at the next start",
                nullptr, int(left))
                  .arg(QDir::toNativeSeparators(m_line->spool_path())));
    }
    m_line.reset();
    end_run();
}

void ProductionWindow::end_run()
{
    m_log.reset();
    for (auto& [port, c] : m_cards)
        c->tick();
    m_runState->setText(m_stops > 0 ? tr("Stopped") : tr("Finished"));
    update_counters();
    update_buttons();
    emit run_ended();
}

void ProductionWindow::tick()
{
    for (auto& [port, c] : m_cards) {
        if (c->active())
            c->tick();
    }
    show_line_notices();
    update_counters();
}

void ProductionWindow::show_line_notices()
{
    if (!m_line || m_lineClosing)
        return;
    for (const QString& text : m_line->take_notices())
        m_runState->setText(text);
}

void ProductionWindow::update_counters()
{
    m_countersView->show_counts(
        m_counters, std::chrono::milliseconds(m_runClock.isValid() ? m_runClock.elapsed() : 0));
    if (m_logShown->text().isEmpty()) {
        const QString log = m_setup->lineEditLog->text();
        m_logShown->setText(tr("Result log: %1").arg(log.isEmpty() ? tr("(none chosen)") : log));
    }
}

void ProductionWindow::update_buttons()
{
    const bool run = running();
    m_start->setEnabled(!run);
    m_stop->setEnabled(m_signals && !m_signals->has_ended() && m_stops < 2);
    // The set-up stays as it was started while the station runs.
    m_setupBox->setEnabled(!run);
}

void ProductionWindow::load_settings()
{
    Ui::ProductionSetup& ui = *m_setup;
    QSettings s(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    s.beginGroup(SETTINGS_GROUP);
    ui.lineEditSystemImage->setText(s.value(QStringLiteral("systemImage")).toString());
    ui.lineEditUserApp->setText(s.value(QStringLiteral("userApp")).toString());
    ui.lineEditNetworkInfo->setText(s.value(QStringLiteral("networkInfo")).toString());
    ui.lineEditMerged->setText(s.value(QStringLiteral("merged")).toString());
    ui.lineEditPackage->setText(s.value(QStringLiteral("package")).toString());
    ui.checkBoxRequirePackage->setChecked(s.value(QStringLiteral("requirePackage")).toBool());
    (s.value(QStringLiteral("watch")).toBool() ? ui.radioWatch : ui.radioAllPorts)->setChecked(true);
    ui.lineEditLog->setText(s.value(QStringLiteral("log")).toString());
    ui.checkBoxCsv->setChecked(s.value(QStringLiteral("csvOn")).toBool());
    ui.lineEditCsv->setText(s.value(QStringLiteral("csv")).toString());
    // A password kept by an older version is not shown again (nor kept at the next save).
    ui.lineEditDatabase->setText(without_password(s.value(QStringLiteral("database")).toString()));
    ui.lineEditStation->setText(s.value(QStringLiteral("station")).toString());
    ui.checkBoxRefuseDuplicates->setChecked(s.value(QStringLiteral("refuseDuplicates")).toBool());
    ui.checkBoxPurge->setChecked(s.value(QStringLiteral("purge")).toBool());
    ui.checkBoxBoot->setChecked(s.value(QStringLiteral("boot")).toBool());
    ui.lineEditBootText->setText(s.value(QStringLiteral("bootText")).toString());
    ui.spinBootTimeout->setValue(s.value(QStringLiteral("bootTimeout"), 10.0).toDouble());
    const QByteArray geometry = s.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void ProductionWindow::save_settings() const
{
    const Ui::ProductionSetup& ui = *m_setup;
    QSettings s(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    s.beginGroup(SETTINGS_GROUP);
    s.setValue(QStringLiteral("systemImage"), ui.lineEditSystemImage->text());
    s.setValue(QStringLiteral("userApp"), ui.lineEditUserApp->text());
    s.setValue(QStringLiteral("networkInfo"), ui.lineEditNetworkInfo->text());
    s.setValue(QStringLiteral("merged"), ui.lineEditMerged->text());
    s.setValue(QStringLiteral("package"), ui.lineEditPackage->text());
    s.setValue(QStringLiteral("requirePackage"), ui.checkBoxRequirePackage->isChecked());
    s.setValue(QStringLiteral("watch"), ui.radioWatch->isChecked());
    s.setValue(QStringLiteral("log"), ui.lineEditLog->text());
    s.setValue(QStringLiteral("csvOn"), ui.checkBoxCsv->isChecked());
    s.setValue(QStringLiteral("csv"), ui.lineEditCsv->text());
    // Never a password: a URL that carries one is kept without it.
    s.setValue(QStringLiteral("database"), without_password(ui.lineEditDatabase->text().trimmed()));
    s.setValue(QStringLiteral("station"), ui.lineEditStation->text().trimmed());
    s.setValue(QStringLiteral("refuseDuplicates"), ui.checkBoxRefuseDuplicates->isChecked());
    s.setValue(QStringLiteral("purge"), ui.checkBoxPurge->isChecked());
    s.setValue(QStringLiteral("boot"), ui.checkBoxBoot->isChecked());
    s.setValue(QStringLiteral("bootText"), ui.lineEditBootText->text());
    s.setValue(QStringLiteral("bootTimeout"), ui.spinBootTimeout->value());
    s.setValue(QStringLiteral("geometry"), saveGeometry());
}

void ProductionWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->ignore(); // already closing: the run's end closes the window
        return;
    }
    if (m_signals && !m_signals->has_ended()) {
        QStringList busy;
        for (const QString& p : m_signals->station().busy_ports())
            busy << p;
        if (!busy.isEmpty()) {
            QMessageBox question(QMessageBox::Warning, QString(),
                tr("Modules are being programmed at %1. Abandon them and close the window?")
                    .arg(busy.join(QStringLiteral(", "))),
                QMessageBox::Ok | QMessageBox::Cancel, this);
            // Enter and Escape keep the modules going: abandoning them takes a deliberate choice.
            question.setDefaultButton(QMessageBox::Cancel);
            question.setEscapeButton(QMessageBox::Cancel);
            if (exec_dialog(question) != QMessageBox::Ok) {
                event->ignore();
                return;
            }
        }
        // Their records say "abandoned".
        m_signals->station().abandon();
        m_runState->setText(busy.isEmpty()
                ? tr("Stopping")
                : tr("Abandoning the modules in progress at %1").arg(busy.join(QStringLiteral(", "))));
        update_buttons();
    }
    if (running()) {
        // The window goes when the station reports its end; until then it keeps drawing and
        // taking the station's events, and a second close is ignored.
        QEventLoop loop;
        m_closing = &loop;
        connect(this, &ProductionWindow::run_ended, &loop, &QEventLoop::quit);
        if (running())
            loop.exec();
        m_closing = nullptr;
    }
    save_settings();
    QMainWindow::closeEvent(event);
}

} // namespace quillark
