/*
 * Offers the labels in a combo box and keeps the picked entry as an SDKSelection, which the caller
 * reads once the dialog is accepted.
 */
#include "app/sdk_select_dialog.h"

#include "ui_sdk_version_select.h"

#include <QCoreApplication>
#include <QDialogButtonBox>

namespace quillark {

SDKSelectDialog::SDKSelectDialog(QWidget* parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::networkVersionDialog>())
{
    _ui->setupUi(this);

    QComboBox* box = _ui->sdkSelectComboBox;
    box->clear();
    // The loop counter is both label index and item data, and is later cast to SDKSelection, so
    // labels and enumerators must keep the same order.
    for (int value = 0; value < int(SDK_DISPLAY_LABELS.size()); ++value)
        box->addItem(
            QCoreApplication::translate("networkVersionDialog", SDK_DISPLAY_LABELS[size_t(value)]), value);
    box->setCurrentIndex(0);
    m_selection = DEFAULT_SELECTION;

    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the box is filled, so filling it leaves the choice at its default.
    connect(box, &QComboBox::currentIndexChanged, this, &SDKSelectDialog::sdk_selection_changed);
}

SDKSelectDialog::~SDKSelectDialog() = default;

void SDKSelectDialog::sdk_selection_changed(int index)
{
    const QVariant data = _ui->sdkSelectComboBox->itemData(index);
    // An index without an item, such as -1, has no data and leaves the last choice standing.
    if (data.isValid())
        m_selection = SDKSelection(data.toInt());
}

} // namespace quillark
