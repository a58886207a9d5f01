// Programming a signed release package from the Update tab: the package is verified whole when it
// is opened (signature, then every image against the manifest), its images are shown in the
// update fields read-only, and the serial worker gets the verified bytes themselves, with the
// check of whether the release fits the module run before the first image is sent.
#include "app/common_dialogs.h"
#include "app/main_window.h"
#include "app/trusted_keys.h"
#include "package/package_images.h"
#include "ui_main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>

namespace quillark {

namespace {

QString role_file(const package::VerifiedPackage& p, package::ImageRole role)
{
    const package::PackageImage* image = p.image(role);
    return image ? image->entry.file : QString();
}

} // namespace

void MainWindow::open_release_package()
{
    const QString path = choose_file({ FileDialogKind::Open, this, tr("Open Release Package"),
        _last_browsed_path, tr("Release Packages (*.qpkg);;All Files (*.*)") });
    if (path.isEmpty())
        return;
    _last_browsed_path = QFileInfo(path).absolutePath();
    std::optional<package::VerifiedPackage> opened;
    try {
        opened = package::verify_package(path, trusted_keys());
    } catch (const package::PackageError& e) {
        display_error(this, e.text());
        return;
    } catch (const package::SignatureError& e) {
        display_error(this, e.text());
        return;
    }
    if (!_release) {
        _loose_fields = { _ui->lineEditSystemImage->text(), _ui->lineEditUserApp->text(),
            _ui->lineEditNetworkUpdate->text(), _ui->networkInfoModeComboBox->currentIndex() };
    }
    _release = std::move(opened);
    activity_log(tr("Release package %1: %2, signed by key %3\n")
                     .arg(QDir::toNativeSeparators(path), _release->title(), _release->key_id));
    show_release_package();
}

void MainWindow::close_release_package()
{
    if (!_release)
        return;
    _release.reset();
    show_release_package();
}

void MainWindow::show_release_package()
{
    const bool open = _release.has_value();
    if (open) {
        using package::ImageRole;
        QStringList system;
        for (const ImageRole role : { ImageRole::System, ImageRole::System2, ImageRole::Merged })
            if (const QString file = role_file(*_release, role); !file.isEmpty())
                system << file;
        _ui->lineEditSystemImage->setText(system.join(QStringLiteral(", ")));
        _ui->lineEditUserApp->setText(role_file(*_release, ImageRole::User));
        const QString netinfo = role_file(*_release, ImageRole::NetworkInfo);
        _ui->networkInfoModeComboBox->setCurrentIndex(netinfo.isEmpty() ? SKIP : MANUAL);
        _ui->lineEditNetworkUpdate->setText(netinfo);
        _ui->lblReleasePackage->setText(
            tr("Release %1, signed by key %2. Trusted comment: %3")
                .arg(_release->title(), _release->key_id, _release->comment_line()));
    } else {
        _ui->lineEditSystemImage->setText(_loose_fields.system_image);
        _ui->lineEditUserApp->setText(_loose_fields.user_app);
        _ui->lineEditNetworkUpdate->setText(_loose_fields.network_info);
        _ui->networkInfoModeComboBox->setCurrentIndex(_loose_fields.network_info_mode);
        _ui->lblReleasePackage->clear();
    }
    for (QLineEdit* field : { _ui->lineEditSystemImage, _ui->lineEditUserApp, _ui->lineEditNetworkUpdate }) {
        field->setReadOnly(open);
        field->setClearButtonEnabled(!open);
    }
    show_package_fields_read_only();
    network_info_update_mode_changed(_ui->networkInfoModeComboBox->currentIndex());
    update_ui_state();
}

void MainWindow::show_package_fields_read_only()
{
    // A read-only field looks like any other in most styles: the package's are drawn on the
    // window's colour, as a label's text is, so nobody tries to type into them.
    for (QLineEdit* field : { _ui->lineEditSystemImage, _ui->lineEditUserApp, _ui->lineEditNetworkUpdate }) {
        if (!_release) {
            field->setPalette(QPalette());
            continue;
        }
        QPalette p = palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        field->setPalette(p);
    }
}

void MainWindow::perform_update_package()
{
    if (_ui_state != UiState::CONNECTED || !serial_worker)
        return;
    ReadyUpdate update;
    try {
        update.images = package::package_update_list(*_release);
    } catch (const LinkError& e) {
        display_error(this, e.text());
        return;
    }
    // The network-information bar follows this name (update_bars).
    const QString netinfo = role_file(*_release, package::ImageRole::NetworkInfo);
    _netinfo_filename = netinfo.isEmpty() ? std::nullopt : std::optional<QString>(netinfo);
    const package::Manifest manifest = _release->manifest;
    const QString module_type = _ui->lblModuleType->text().trimmed();
    update.refusal = [manifest, module_type](const std::function<QString()>& bootloader_version) {
        return package::fit_refusal(
            manifest, module_type, manifest.min_bootloader.isEmpty() ? QString() : bootloader_version());
    };
    set_ui_state(UiState::PROGRAMMING);
    try {
        serial_worker->set_pending_update(std::move(update));
    } catch (const InvalidRequest& e) {
        set_ui_state(UiState::CONNECTED);
        display_error(this, QString::fromUtf8(e.what()));
    }
}

void MainWindow::update_refused(const QString& text)
{
    if (_ui_state == UiState::PROGRAMMING)
        set_ui_state(UiState::CONNECTED);
    activity_log(tr("Error: %1\n").arg(text));
    display_error(this, text);
}

} // namespace quillark
