// Construction, settings, version title, file choosers, the activity log and closing.
#include "app/main_window.h"

#include "app/common_dialogs.h"
#include "app/production/production_window.h"
#include "app/screen_fit.h"
#include "app/translations.h"
#include "cloud/service_settings.h"
#include "common/atomic_file.h"
#include "ui_main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTimeZone>

namespace quillark {

// Builds and tears down the main window's shell. The constructor fills the form, connects the
// widgets and then restores the stored settings, so the steps depend on their order. The choices
// are kept through QSettings under one organisation and application name and written back when the
// window closes. Messages go through activity_log, which stamps each new line and can mirror text
// to the status bar. The serial and USB workers are asked to stop on close, and the destructor
// waits for whichever is still running.
Q_LOGGING_CATEGORY(lcMainWindow, "MainWindow")

namespace {

constexpr int STATUS_TIMEOUT_MS = 5000;
// One key shared by the checkbox handler, load_settings and write_settings, so that all three read
// and write the same value.
const QString TRACE_SETTING = QStringLiteral("trace_serial_traffic");

// Throws std::runtime_error with the path and the system's reason when the file can't be opened;
// apply_versioned_title relies on that to give up on the title.
QString read_trimmed(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, f.errorString()).toStdString());
    // Trailing white space only: the version text itself is kept as written.
    QString text = QString::fromUtf8(f.readAll());
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Recolours an icon while keeping its shape, at three fixed sizes. SourceIn paints the colour only
// as strongly as the pixel underneath is opaque, so transparent areas stay transparent and soft
// edges stay soft.
QIcon tinted(const QIcon& icon, const QColor& color)
{
    QIcon out;
    for (int size : { 16, 24, 32 }) {
        QPixmap pm = icon.pixmap(size, size);
        QPainter painter(&pm);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pm.rect(), color);
        // Painting has to end before the pixmap is handed on, because a pixmap should not be
        // copied while a painter is still active on it.
        painter.end();
        out.addPixmap(pm);
    }
    return out;
}

// Gives local time with its zone abbreviation in square brackets, then a tab that separates the
// stamp from the message.
QString activity_time_stamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ')
        + now.timeZoneAbbreviation() + QStringLiteral("]\t");
}

// The way into the Production window: a "Production..." button beside Refresh and Help, and
// Ctrl+Shift+P. One Production window at a time, a child of this one.
void add_production_entry(MainWindow& window, Ui::main& ui)
{
    auto* button = new QPushButton(ProductionWindow::tr("Production..."), ui.groupBoxConnection);
    button->setObjectName(QStringLiteral("btnProduction"));
    button->setToolTip(ProductionWindow::tr("Program many modules at once (Ctrl+Shift+P)"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ui.horizontalLayoutSerialDevice->addWidget(button);
    QWidget::setTabOrder(ui.btnConnectHelp, button); // where it stands: after Help
    auto* action = new QAction(ProductionWindow::tr("Production"), &window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    auto open = [&window] {
        auto* w = window.findChild<ProductionWindow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!w) {
            ProductionWindowOptions options;
            options.link = window.options().serial.link;
            w = new ProductionWindow(&window, options);
        }
        w->show();
        w->raise();
        w->activateWindow();
    };
    QObject::connect(button, &QPushButton::clicked, &window, open);
    QObject::connect(action, &QAction::triggered, &window, open);
}

} // namespace

MainWindow::MainWindow(QWidget* parent, MainWindowOptions options)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , _ui(std::make_unique<Ui::main>())
{
    _ui->setupUi(this);
    apply_versioned_title();
    serial_worker_init();
    _last_browsed_path = QDir::homePath();
    load_ui();
    connect_widgets();
    set_ui_state(UiState::DISCONNECTED);
    fix_theme_icons();
    load_settings();
    add_production_entry(*this, *_ui);
    usb_detect_init();
}

// Signals are disconnected first, so that neither worker can call into a window that is being
// taken apart. closeEvent leaves both pointers set, so after an ordinary close these steps run
// again on workers already asked to stop. The USB worker is waited for only here.
MainWindow::~MainWindow()
{
    // A window destroyed without being closed (a test, an error path) still must not leave a
    // thread running under a deleted QThread object.
    if (_usbDetectorWorker) {
        _usbDetectorWorker->disconnect(this);
        _usbDetectorWorker->shutdown();
        _usbDetectorWorker->wait();
    }
    if (serial_worker) {
        serial_worker->disconnect(this);
        _thread_end_request = true;
        serial_worker->shutdown();
        // The first wait has a limit; if it runs out, the second blocks until the thread has
        // really ended.
        if (!serial_worker->wait_for_end())
            serial_worker->wait();
    }
}

QString MainWindow::resource_dir()
{
    // An installed program keeps its data in ../share/quillark or beside itself; a program run
    // from the build tree finds the generated files there; else the working directory.
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates {
        appDir + QStringLiteral("/../share/quillark"),
        appDir,
#ifdef QUILLARK_BUILD_RESOURCE_DIR
        QStringLiteral(QUILLARK_BUILD_RESOURCE_DIR),
#endif
    };
    // The first directory holding a VERSION file wins, so that file must be installed along with
    // the other data. The search is repeated on each call, and the fallback to the working
    // directory is returned without checking for the file.
    for (const QString& dir : candidates)
        if (QFileInfo::exists(dir + QStringLiteral("/VERSION")))
            return QDir(dir).absolutePath();
    return QDir::currentPath();
}

// Only builds the path and does not check that the file exists. An absolute argument comes back
// unchanged, without the resource directory.
QString MainWindow::resource_path(const QString& relative_path)
{
    return QDir(resource_dir()).absoluteFilePath(relative_path);
}

QString MainWindow::version_text()
{
    try {
        const QString version = read_trimmed(resource_path(QStringLiteral("VERSION")));
        const QString version_build_hash = read_trimmed(resource_path(QStringLiteral("VERSION.hash")));
        return QStringLiteral("%1-%2").arg(version, version_build_hash);
    } catch (const std::exception& e) {
        qCDebug(lcMainWindow) << "no version for the title:" << e.what();
    }
    return QString();
}

void MainWindow::apply_versioned_title()
{
    if (const QString version = version_text(); !version.isEmpty())
        setWindowTitle(QStringLiteral("Tarvexa Quillark  (%1)").arg(version));
}

void MainWindow::load_ui()
{
    // The position in this list is what write_settings stores and what the default mode is cast
    // to, so reordering the labels would change the meaning of settings already saved.
    _ui->networkInfoModeComboBox->clear();
    for (const QString& label : NETWORK_INFO_UPDATE_MODE_LABELS)
        _ui->networkInfoModeComboBox->addItem(
            QCoreApplication::translate("main", label.toUtf8().constData()));

    _connected_device_map.reset();
    setSerialDeviceList({});

    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(11);
    _ui->consoleSerial->setFont(fixed);
    _ui->activityConsole->setFont(fixed);

    // The system's language first, then each language by its own name.
    QComboBox* languages = _ui->comboBoxLanguage;
    languages->clear();
    // The item data, not the visible name, is the language code that is stored and that
    // load_settings looks up. This entry must stay at index 0, where an unknown code falls back
    // to.
    languages->addItem(tr("System language"), QString());
    languages->addItem(QStringLiteral("English"), ENGLISH_CODE);
    for (const Language& language : translated_languages())
        languages->addItem(language.native_name, language.code);

    load_ui_log();
    set_web_portal_links();
    activity_log(tr("Quillark ready\n"));
}

void MainWindow::set_web_portal_links()
{
    QUrl url;
    try {
        url = cloud::web_portal_url(QStringLiteral("/binaries"));
    } catch (const std::exception& e) {
        // The form's links point at the default portal; a bad setting leaves them so.
        qCWarning(lcMainWindow) << "web portal setting ignored:" << e.what();
        return;
    }
    // URL encoding leaves an ampersand between query items as it is, so the text is also escaped
    // for use inside the HTML attribute: a=1&b=2 becomes a=1&amp;b=2.
    const QString href = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const std::pair<QLabel*, QString> links[] {
        { _ui->label, QCoreApplication::translate("main", "Browse Image Downloads") },
        { _ui->label_2, QCoreApplication::translate("main", "Browse User App Downloads") },
        { _ui->label_4, QCoreApplication::translate("main", "Browse BLE Image Downloads") },
    };
    // Both values go in through a single arg call. Chained calls would search the inserted address
    // again and could take an encoded part such as %2F for the placeholder %2.
    for (const auto& [label, text] : links)
        label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(href, text));
}

void MainWindow::connect_widgets()
{
    const std::pair<QPushButton*, std::pair<QString, QLineEdit*>> browse[] {
        { _ui->btnSystemImage, { tr("Open System Image"), _ui->lineEditSystemImage } },
        { _ui->btnUserApp, { tr("Open User App"), _ui->lineEditUserApp } },
        { _ui->btnNetworkUpdate, { tr("Open Network Update"), _ui->lineEditNetworkUpdate } },
        { _ui->btnBLEImage, { tr("Open BLE Image"), _ui->lineEditBLEImage } },
    };
    const QString image_filter = tr("Image Files (*.img *.bin);;All Files (*.*)");
    for (const auto& [button, target] : browse) {
        const auto [title, field] = target;
        // The lambda captures copies, since the table and the filter are gone once this function
        // returns while the button can be clicked much later.
        connect(button, &QPushButton::clicked, this,
            [this, title, field, image_filter] { findFile(title, field, image_filter); });
    }
    connect(_ui->btnActivitySave, &QPushButton::clicked, this, &MainWindow::activity_save);
    connect(_ui->btnActivityClear, &QPushButton::clicked, this, &MainWindow::activity_clear);
    // Stores the choice at once instead of waiting for the window to close. load_settings also
    // triggers this when it ticks the box, which merely writes the same value back.
    connect(_ui->checkBoxTraceSerial, &QCheckBox::toggled, this, [](bool on) {
        QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark")).setValue(TRACE_SETTING, on);
    });

    // Only a choice of the user's; the one shown at start is the stored one.
    connect(_ui->comboBoxLanguage, &QComboBox::activated, this, [this](int index) {
        const QString choice = _ui->comboBoxLanguage->itemData(index).toString();
        // The signal also comes when the user picks the entry already in force; leaving here
        // avoids a pointless notice about the next start.
        if (choice == language_setting())
            return;
        set_language_setting(choice);
        display_info(this, tr("Quillark shows the chosen language from its next start."));
    });

    // The constructor calls the same method at start, so it has to cope with being run repeatedly.
    connect(_ui->btnSerialPortsRefresh, &QPushButton::clicked, this, &MainWindow::usb_detect_init);
    connect(_ui->btnConnectHelp, &QPushButton::clicked, this, &MainWindow::connect_help_clicked);
    connect(_ui->btnConnect, &QPushButton::clicked, this, &MainWindow::connect_clicked);
    connect(_ui->btnBoot, &QPushButton::clicked, this, &MainWindow::boot_device);
    connect(_ui->btnOutputClear, &QPushButton::clicked, this, &MainWindow::clear_output);

    connect_update_widgets();
    connect_log_widgets();
}

// Runs at construction and again after each palette change. Every icon is fetched anew from the
// style, so a tint is applied to the original drawing and not on top of an earlier tint.
void MainWindow::fix_theme_icons()
{
    const std::pair<QAbstractButton*, QStyle::StandardPixmap> icons[] {
        { _ui->btnUserApp, QStyle::SP_DirOpenIcon },
        { _ui->btnNetworkUpdate, QStyle::SP_DirOpenIcon },
        { _ui->btnSystemImage, QStyle::SP_DirOpenIcon },
        { _ui->btnBLEImage, QStyle::SP_DirOpenIcon },
        { _ui->btnNetworkUpdateDownload, QStyle::SP_ArrowDown },
        { _ui->btnUpdate, QStyle::SP_ArrowUp },
        { _ui->btnBoot, QStyle::SP_MediaPlay },
        { _ui->btnConnectHelp, QStyle::SP_TitleBarContextHelpButton },
        { _ui->btnSerialPortsRefresh, QStyle::SP_BrowserReload },
    };
    for (const auto& [button, pixmap] : icons) {
        QIcon icon = button->style()->standardIcon(pixmap, nullptr, button);
        // The help mark is drawn black whatever the palette; on a dark palette it takes the
        // button's text colour so it stays visible.
        if (pixmap == QStyle::SP_TitleBarContextHelpButton
            && palette().color(QPalette::Window).lightness() < 128)
            icon = tinted(icon, palette().color(QPalette::ButtonText));
        button->setIcon(icon);
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _ui) {
        fix_theme_icons(); // the desktop switched between light and dark
        show_package_fields_read_only();
    }
}

// Needs the lists from load_ui, and has to use the same keys as write_settings. Each value has a
// default for a first run.
void MainWindow::load_settings()
{
    QSettings settings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    // The first run's geometry, or the one remembered, where it fits the screen (a small
    // screen, a monitor unplugged since): otherwise fitted into it.
    place_window(*this, settings.value(QStringLiteral("position"), QPoint(200, 200)).toPoint(),
        settings.value(QStringLiteral("size"), QSize(1200, 700)).toSize());
    _ui->lineEditSystemImage->setText(settings.value(QStringLiteral("path_sys_img"), QString()).toString());
    _ui->lineEditUserApp->setText(settings.value(QStringLiteral("path_user_app"), QString()).toString());
    _ui->lineEditBLEImage->setText(settings.value(QStringLiteral("path_ble_img"), QString()).toString());
    _ui->networkInfoModeComboBox->setCurrentIndex(
        settings.value(QStringLiteral("networkinfo_load_mode"), int(NETWORK_INFO_UPDATE_MODE_DEFAULT))
            .toInt());
    _ui->checkBoxTraceSerial->setChecked(settings.value(TRACE_SETTING, false).toBool());
    _ui->checkBoxAutoBoot->setChecked(
        settings.value(QStringLiteral("auto_boot_after_program"), false).toBool());
    // setCurrentIndex signals nothing when the index stays the same, so the handler is called
    // directly to apply the mode in that case too.
    network_info_update_mode_changed(_ui->networkInfoModeComboBox->currentIndex());
    _last_browsed_path = settings.value(QStringLiteral("last_browsed_path"), QDir::homePath()).toString();
    _save_dirs.load(settings);
    // findData gives -1 for a code not in the list, which max raises to 0, the system language.
    // Selecting from code does not emit activated, so no notice appears at start.
    _ui->comboBoxLanguage->setCurrentIndex(std::max(0, _ui->comboBoxLanguage->findData(language_setting())));
}

void MainWindow::write_settings()
{
    QSettings settings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    settings.setValue(QStringLiteral("position"), pos());
    settings.setValue(QStringLiteral("size"), size());
    // With a release package open, the fields show its images: the user's own files are kept.
    settings.setValue(QStringLiteral("path_sys_img"),
        _release ? _loose_fields.system_image : _ui->lineEditSystemImage->text());
    settings.setValue(
        QStringLiteral("path_user_app"), _release ? _loose_fields.user_app : _ui->lineEditUserApp->text());
    settings.setValue(QStringLiteral("path_ble_img"), _ui->lineEditBLEImage->text());
    settings.setValue(QStringLiteral("networkinfo_load_mode"),
        _release ? _loose_fields.network_info_mode : _ui->networkInfoModeComboBox->currentIndex());
    settings.setValue(QStringLiteral("last_browsed_path"), _last_browsed_path);
    settings.setValue(QStringLiteral("auto_boot_after_program"), _ui->checkBoxAutoBoot->isChecked());
    settings.setValue(TRACE_SETTING, _ui->checkBoxTraceSerial->isChecked());
    _save_dirs.save(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcMainWindow) << "settings could not be written to" << settings.fileName();
}

// The dialog starts at the path already in the field, else at the last directory used by any of
// the browse buttons. Cancelling gives an empty path and changes neither the field nor that
// directory.
void MainWindow::findFile(const QString& title, QLineEdit* lineEditWidget, const QString& filter)
{
    const QString current = lineEditWidget->text();
    const QString start = current.isEmpty() ? _last_browsed_path : current;
    const QString chosen = choose_file({ FileDialogKind::Open, this, title, start, filter });
    if (chosen.isEmpty())
        return;
    _last_browsed_path = QFileInfo(chosen).absolutePath();
    lineEditWidget->setText(chosen);
}

// Adds text that may be a fragment, one line or several. A fragment leaves the line open, so the
// next call continues it without a new stamp; a newline closes it, and the next text starts with a
// stamp.
void MainWindow::activity_log(const QString& text, bool show_in_status)
{
    QPlainTextEdit* console = _ui->activityConsole;
    // Text is inserted at the cursor, which the user may have moved or used to select text;
    // without this step the message could land in mid-log or replace the selection.
    console->moveCursor(QTextCursor::End);
    // An empty last block means that the previous text ended in a newline or that the log is
    // empty, so a new line begins here.
    if (console->document()->lastBlock().text().isEmpty())
        console->insertPlainText(activity_time_stamp());

    // Fragments are appended to the current status message, so "Conn" followed by "ected" reads as
    // one word there too. Once the message times out, the next fragment starts afresh.
    if (!text.contains(QLatin1Char('\n'))) {
        console->insertPlainText(text);
        if (show_in_status)
            statusBar()->showMessage(statusBar()->currentMessage() + text, STATUS_TIMEOUT_MS);
        return;
    }

    QString rest = text;
    rest.remove(QLatin1Char('\r'));
    QStringList lines;
    qsizetype from = 0;
    // Cuts after each newline and keeps it with its line. For "a\nb\nc" the cuts fall at 2, 4 and
    // 5, giving "a\n", "b\n" and "c"; the last piece has no newline and stays open.
    while (from < rest.size()) {
        const qsizetype nl = rest.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = nl < 0 ? rest.size() : nl + 1;
        lines << rest.mid(from, end - from);
        from = end;
    }
    if (lines.isEmpty())
        return;
    console->insertPlainText(lines.constFirst());
    // Each remaining line goes through this method again to get its own stamp. It holds at most
    // one newline, at its end, so the recursion goes no deeper. Passing false keeps the status bar
    // on the first line.
    for (qsizetype i = 1; i < lines.size(); ++i)
        activity_log(lines.at(i), false);
    if (show_in_status)
        statusBar()->showMessage(lines.constFirst(), STATUS_TIMEOUT_MS);
}

void MainWindow::activity_save()
{
    const QString proposed
        = QStringLiteral("quillark_activity_%1.log")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    // The proposed name carries the time to the second, and the proposed path comes from the
    // directory kept for activity logs, separate from the one used by the browse buttons.
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Export Activity Log As"),
        _save_dirs.proposed_path(SaveKind::ActivityLog, proposed),
        tr("Text Log (*.log);;Text Log (*.txt)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    // Written beside the target and renamed over it, so a failed export keeps an older file.
    try {
        replace_text_file(path, _ui->activityConsole->toPlainText());
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    // Reached only after a successful write, so a failed target is not remembered. The log entry
    // below is added after the text was taken, so the exported file does not contain it.
    _save_dirs.remember(SaveKind::ActivityLog, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(tr("Activity log exported to: %1\n").arg(path));
}

// Sets or clears the worker's trace according to the checkbox, which is read at the time of the
// call. Failing to create the trace is reported in the log and does not stop the caller.
void MainWindow::prepare_connection_trace()
{
    if (!serial_worker)
        return;
    if (!_ui->checkBoxTraceSerial->isChecked()) {
        // Clears a trace set for an earlier connection, which would otherwise stay in place after
        // the box was unticked.
        serial_worker->set_trace(nullptr);
        return;
    }
    // A directory given in the options takes precedence over the per-user data location.
    const QString dir = m_options.trace_dir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/traces")
        : m_options.trace_dir;
    QDir().mkpath(dir);
    // One file per connection, named by its start so several sessions never share one.
    const QString path = QDir(dir).absoluteFilePath(
        QStringLiteral("serial-%1.trace")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    try {
        serial_worker->set_trace(SerialTrace::create(path, QStringLiteral("quillark")));
        activity_log(tr("Tracing serial traffic to %1\n").arg(path));
    } catch (const std::runtime_error& e) {
        // Drops any earlier trace as well, so that this connection's traffic does not end up in an
        // older file.
        serial_worker->set_trace(nullptr);
        activity_log(tr("Serial traffic is not traced: %1\n").arg(QString::fromUtf8(e.what())));
    }
}

void MainWindow::activity_clear()
{
    // Leaves a single empty block, so the next activity_log call begins with a time stamp.
    _ui->activityConsole->clear();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Saved before any waiting, so a worker that is slow to stop cannot cost the user the
    // settings.
    write_settings();
    if (_usbDetectorWorker)
        _usbDetectorWorker->shutdown();
    // Set before the worker is asked to stop, in the same order as in the destructor.
    _thread_end_request = true;
    if (serial_worker) {
        // The window is going away: the worker stops within a moment, and is waited for.
        serial_worker->shutdown();
        if (!serial_worker->wait_for_end()) {
            // The limited wait comes first so that a slow stop leaves a log entry with the
            // measured delay before the wait without a limit begins.
            activity_log(tr("The serial worker has not stopped %1 ms after it was asked to; "
                            "waiting for it\n")
                             .arg(serial_worker->end_delay().count()));
            serial_worker->wait();
        }
    }
    QMainWindow::closeEvent(event);
}

} // namespace quillark
