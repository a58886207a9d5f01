// Programming from the window: which network-information file goes with the images (downloaded
// now, chosen by hand or skipped), the checks before anything is sent to the serial worker, the
// four progress bars and what follows a completed update.
#include "app/common_dialogs.h"
#include "app/main_window.h"
#include "app/sdk_select_dialog.h"
#include "cloud/service_settings.h"
#include "link/image_file.h"
#include "link/merged_image.h"
#include "ui_main_window.h"
#include "workers/file_downloader.h"
#include "workers/serial_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <map>

namespace quillark {

namespace {

struct DownloadLocation {
    const char* path;
    const char* default_filename;
};

const std::map<SDKSelection, DownloadLocation>& networkinfo_download_info()
{
    static const std::map<SDKSelection, DownloadLocation> info {
        { SDKSelection::SDK_2_DEFAULT, { "/n2/ModuleNetworkConfig", "NetworkInfoSDK2Default.bin" } },
        { SDKSelection::SDK_2_WARM, { "/n2/ModuleNetworkConfigWarmStart", "NetworkInfoSDK2WarmStart.bin" } },
        { SDKSelection::SDK_2_COLD, { "/n2/ModuleNetworkConfigColdStart", "NetworkInfoSDK2ColdStart.bin" } },
        { SDKSelection::SDK_1_5_6, { "/access_nodes/r10/DefaultNetworkInfo", "NetworkInfoSDK1Legacy.bin" } },
    };
    return info;
}

// Why an image file cannot be programmed, as the worker will find when it reads it
// (image_file.h): a file that cannot be opened (`missing`, "<path>: <reason>"), or one that is
// refused (its text). Absent when the file can be programmed.
struct ImageProblem {
    bool missing;
    QString text;
};

std::optional<ImageProblem> image_problem(const QString& path, bool may_be_merged)
{
    try {
        const QByteArray bytes = read_image_file(path);
        if (may_be_merged && is_merged_image(bytes)) {
            ProgrammingList parts;
            append_merged_parts(path, bytes, parts);
        }
    } catch (const ImageFileError& e) {
        if (e.kind() == ImageFileError::Kind::CannotOpen)
            return ImageProblem { true, QStringLiteral("%1: %2").arg(path, e.reason()) };
        return ImageProblem { false, e.text() };
    } catch (const LinkError& e) {
        return ImageProblem { false, e.text() };
    }
    return std::nullopt;
}

} // namespace

QUrl MainWindow::networkinfo_download_url(SDKSelection selection)
{
    return cloud::static_file_url(QString::fromLatin1(networkinfo_download_info().at(selection).path));
}

void MainWindow::connect_update_widgets()
{
    connect(_ui->networkInfoModeComboBox, &QComboBox::currentIndexChanged, this,
        &MainWindow::network_info_update_mode_changed);
    connect(_ui->btnUpdate, &QPushButton::clicked, this, &MainWindow::perform_update);
    connect(_ui->btnNetworkUpdateDownload, &QPushButton::clicked, this, &MainWindow::downloadNetworkImage);
    connect(_ui->btnOpenPackage, &QPushButton::clicked, this, &MainWindow::open_release_package);
    connect(_ui->btnClosePackage, &QPushButton::clicked, this, &MainWindow::close_release_package);
}

void MainWindow::network_info_update_mode_changed(int index)
{
    const bool manual = index == MANUAL;
    _ui->lineEditNetworkUpdate->setVisible(manual);
    _ui->btnNetworkUpdate->setVisible(manual);
    _ui->btnNetworkUpdateDownload->setVisible(manual);
}

std::pair<FileDownloaderWorker*, QProgressDialog*> MainWindow::create_download_worker(
    const QString& download_url, const QString& save_filename, const QString& progress_title)
{
    auto* worker = new FileDownloaderWorker(this, download_url, save_filename);
    auto* dialog = new QProgressDialog(progress_title, tr("Cancel Download"), 0, 100, this);
    dialog->setWindowTitle(progress_title);
    dialog->setMinimumDuration(0);
    // Reaching 100 % must not close the dialog: the last chunk brings it there while the
    // downloader may still be closing its file. Only the thread's end closes it.
    dialog->setAutoReset(false);
    dialog->setAutoClose(true);

    connect(worker, &QThread::started, dialog, &QWidget::show);
    connect(worker, &FileDownloaderWorker::progress, dialog,
        [dialog](double fraction) { dialog->setValue(std::clamp(int(fraction * 100.0), 0, 100)); });
    connect(dialog, &QProgressDialog::canceled, worker, &FileDownloaderWorker::cancel_download);
    connect(worker, &FileDownloaderWorker::raisedError, this,
        [this](const QString& text) { activity_log(text); });
    connect(worker, &QThread::finished, dialog, &QProgressDialog::reset);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    return { worker, dialog };
}

MainWindow::DownloadResult MainWindow::run_download(const QString& download_url, const QString& save_filename,
    const QString& progress_title, bool discard_if_cancelled)
{
    auto [worker, dialog] = create_download_worker(download_url, save_filename, progress_title);
    // The dialog's end alone does not say how the download ended: a cancel closes it at once,
    // while the thread may still be writing. Only a finished thread counts.
    auto result = std::make_shared<DownloadResult>();
    connect(worker, &FileDownloaderWorker::completed, this, [result] { result->completed = true; });
    connect(worker, &FileDownloaderWorker::raisedError, this,
        [result](const QString& text) { result->error = text; });
    connect(worker, &QThread::finished, this, [result] { result->finished = true; });
    QPointer<FileDownloaderWorker> guard(worker);

    worker->start();
    exec_dialog(*dialog);
    // The thread's end closes the dialog; its last reports may still be on their way then (or
    // the thread may be returning from run()), so wait for it briefly and take them in. A
    // thread still busy after that means the dialog was closed another way (Cancel, Escape):
    // the download is cancelled and left to end on its own.
    if (guard && !guard->isFinished() && !guard->wait(100)) {
        guard->cancel_download();
    } else {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        result->finished = true;
    }
    const bool user_cancelled = dialog->wasCanceled();
    dialog->deleteLater();
    DownloadResult out = *result;
    // A cancel that came after the last chunk leaves a complete file, but the user asked for
    // nothing to be done with it.
    out.cancelled = user_cancelled || !out.finished || (!out.completed && !out.error);
    if (out.cancelled && discard_if_cancelled) {
        // Only once the thread has ended: until then it may still put the file in place.
        if (guard && !guard->isFinished())
            connect(guard, &QThread::finished, this, [save_filename] { QFile::remove(save_filename); });
        else
            QFile::remove(save_filename);
    }
    return out;
}

void MainWindow::downloadNetworkImage()
{
    SDKSelectDialog select(this);
    if (exec_dialog(select) != QDialog::Accepted)
        return;
    const auto& table = networkinfo_download_info();
    const auto location = table.find(select.sdkSelected());
    if (location == table.end()) {
        display_error(this, tr("Invalid selection"));
        return;
    }
    QUrl url;
    try {
        url = networkinfo_download_url(location->first);
    } catch (const cloud::SettingsError& e) {
        display_error(this, QString::fromUtf8(e.what()));
        return;
    }
    const QString proposed
        = QDir(_last_browsed_path).filePath(QString::fromLatin1(location->second.default_filename));
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Save NetworkUpdate.bin as"), proposed,
        tr("NetworkUpdate (*.bin)") });
    if (path.isEmpty())
        return;

    const DownloadResult result = run_download(url.toString(), path, tr("Downloading Network Info..."));
    if (result.completed && !result.cancelled)
        _ui->lineEditNetworkUpdate->setText(path);
    else if (result.error && !result.cancelled)
        display_error(this, *result.error);
}

void MainWindow::perform_update()
{
    if (chip_type == CHIP_TYPE_MODULE)
        perform_update_module();
    else if (chip_type == CHIP_TYPE_BLE)
        perform_update_ble();
}

bool MainWindow::download_latest_network_info(SDKSelection selection, const QString& description)
{
    QTemporaryFile temp(QDir(QDir::tempPath()).filePath(QStringLiteral("quillark_networkinfo_XXXXXX.bin")));
    temp.setAutoRemove(false); // handed to the serial worker after this function returns
    if (!temp.open()) {
        display_error(this, tr("Cannot create a temporary file: %1").arg(temp.errorString()));
        return false;
    }
    const QString temp_path = temp.fileName();
    temp.close();
    _netinfo_filename = temp_path;

    QUrl url;
    try {
        url = networkinfo_download_url(selection);
    } catch (const cloud::SettingsError& e) {
        QFile::remove(temp_path);
        display_error(this, QString::fromUtf8(e.what()));
        return false;
    }

    activity_log(
        tr("\nDownloading latest %1 network information to temp file %2 ... ").arg(description, temp_path),
        false);
    // The temporary file was made here to reserve its name; a cancel leaves nothing behind.
    const DownloadResult result = run_download(
        url.toString(), temp_path, tr("Downloading Network Info..."), /*discard_if_cancelled=*/true);
    if (result.cancelled) {
        activity_log(tr("cancelled\n"), false);
        return false;
    }
    if (!result.completed) {
        // The error text is already on this line of the activity log; the file is partial.
        activity_log(QStringLiteral("\n"), false);
        QFile::remove(temp_path);
        display_error(this, result.error.value_or(tr("Download failed")));
        return false;
    }
    activity_log(tr("done\n"), false);
    return true;
}

void MainWindow::perform_update_module()
{
    if (_release) {
        perform_update_package();
        return;
    }
    const QString system_image = _ui->lineEditSystemImage->text();
    const QString user_app = _ui->lineEditUserApp->text();

    switch (_ui->networkInfoModeComboBox->currentIndex()) {
    case LATEST_SDK2:
        if (!download_latest_network_info(SDKSelection::SDK_2_DEFAULT, QStringLiteral("SDK 2")))
            return;
        break;
    case LATEST_SDK1:
        if (!download_latest_network_info(SDKSelection::SDK_1_5_6, tr("SDK 1 (Legacy)")))
            return;
        break;
    case SKIP:
        _netinfo_filename.reset();
        break;
    case MANUAL:
        _netinfo_filename = _ui->lineEditNetworkUpdate->text();
        break;
    }

    // The connection may have ended while the download dialog was open: the window is then
    // DISCONNECTED already and must stay so.
    if (_ui_state != UiState::CONNECTED || !serial_worker) {
        activity_log(tr("The device was disconnected; nothing was programmed\n"));
        return;
    }

    const QString network_info = _netinfo_filename.value_or(QString());
    if (system_image.isEmpty() && user_app.isEmpty() && network_info.isEmpty()) {
        display_error(this, tr("No updates selected"));
        return;
    }
    if (!system_image.isEmpty() && user_app.isEmpty()
        && !display_ok_cancel(this,
            tr("Programming a system image may overwrite the existing user app, and no new user app has been "
               "specified. Are you sure you want to continue?")))
        return;
    for (const auto& [path, may_be_merged] :
        { std::pair { system_image, true }, { user_app, true }, { network_info, false } }) {
        if (path.isEmpty())
            continue;
        if (const auto problem = image_problem(path, may_be_merged)) {
            display_error(
                this, problem->missing ? tr("File not found: %1").arg(problem->text) : problem->text);
            return;
        }
    }

    set_ui_state(UiState::PROGRAMMING);
    try {
        serial_worker->set_pending_update(user_app, _netinfo_filename, system_image);
    } catch (const InvalidRequest& e) {
        set_ui_state(UiState::CONNECTED);
        display_error(this, QString::fromUtf8(e.what()));
    }
}

void MainWindow::perform_update_ble()
{
    const QString path = _ui->lineEditBLEImage->text();
    if (path.isEmpty()) {
        display_error(this, tr("No BLE firmware selected"));
        return;
    }
    if (const auto problem = image_problem(path, false)) {
        display_error(this, problem->missing ? tr("File not found: %1").arg(problem->text) : problem->text);
        return;
    }
    set_ui_state(UiState::PROGRAMMING);
    try {
        serial_worker->set_pending_update_ble(path);
    } catch (const InvalidRequest& e) {
        set_ui_state(UiState::CONNECTED);
        display_error(this, QString::fromUtf8(e.what()));
    }
}

std::array<std::pair<QProgressBar*, QString>, 4> MainWindow::update_bars() const
{
    if (_release) {
        // The names of the package's entries, as the worker reports them.
        const auto file = [this](package::ImageRole role) {
            const package::PackageImage* image = _release->image(role);
            return image ? image->entry.file : QString();
        };
        const QString system = file(package::ImageRole::System);
        return { {
            { _ui->progressBarSystemImage, system.isEmpty() ? file(package::ImageRole::Merged) : system },
            { _ui->progressBarUserApp, file(package::ImageRole::User) },
            { _ui->progressBarNetworkInfo, file(package::ImageRole::NetworkInfo) },
            { _ui->progressBarBLE, QString() },
        } };
    }
    return { {
        { _ui->progressBarSystemImage, _ui->lineEditSystemImage->text() },
        { _ui->progressBarUserApp, _ui->lineEditUserApp->text() },
        { _ui->progressBarNetworkInfo, _netinfo_filename.value_or(QString()) },
        { _ui->progressBarBLE, _ui->lineEditBLEImage->text() },
    } };
}

QProgressBar* MainWindow::bar_for(const QString& name) const
{
    for (const auto& [bar, path] : update_bars())
        if (!path.isEmpty() && name.contains(path))
            return bar;
    return nullptr;
}

void MainWindow::update_begin(const QString& update_info_str)
{
    const QJsonDocument doc = QJsonDocument::fromJson(update_info_str.toUtf8());
    if (!doc.isObject() || !doc.object().value(QStringLiteral("name")).isString())
        return;
    const QString name = doc.object().value(QStringLiteral("name")).toString();
    for (const auto& [bar, path] : update_bars()) {
        if (path.isEmpty() || !name.contains(path))
            continue;
        bar->setVisible(true);
        bar->setMaximum(100);
        bar->setValue(0);
    }
}

void MainWindow::update_step_begin(const QString& update_step_str)
{
    const QJsonDocument doc = QJsonDocument::fromJson(update_step_str.toUtf8());
    if (!doc.isObject())
        return;
    _current_update_info = doc.object().toVariantMap();
    const QJsonValue name = doc.object().value(QStringLiteral("name"));
    const QJsonValue size = doc.object().value(QStringLiteral("file_size"));
    if (!name.isString() || !size.isDouble())
        return;
    if (QProgressBar* bar = bar_for(name.toString())) {
        bar->setVisible(true);
        bar->setMaximum(int(std::clamp<qint64>(size.toInteger(), 0, INT_MAX)));
    }
}

void MainWindow::update_progress(qint64 tx_bytes)
{
    if (!_current_update_info)
        return;
    const QVariant name = _current_update_info->value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString)
        return;
    if (QProgressBar* bar = bar_for(name.toString()))
        bar->setValue(int(std::clamp<qint64>(tx_bytes, 0, INT_MAX)));
}

void MainWindow::update_complete()
{
    const bool module = chip_type == CHIP_TYPE_MODULE;
    if (module && _ui->checkBoxAutoPurge->isChecked() && serial_worker)
        serial_worker->perform_log_purge();
    if (module && _ui->checkBoxAutoBoot->isChecked()) {
        _ui->tabWidget->setCurrentWidget(_ui->tabDeviceOutput);
        boot_device();
        return;
    }
    set_ui_state(UiState::CONNECTED);
}

} // namespace quillark
