#pragma once
// The small modal dialog in which the user picks which network-information variant to download
// (one per SDK generation and start mode). The window reads the choice with sdkSelected() after
// exec() returned Accepted and maps it to its download location.
#include <QDialog>
#include <QString>
#include <array>
#include <memory>

namespace Ui {
class networkVersionDialog;
}

namespace quillark {

// The numbers are fixed: they give the order of the choices and are the combo box item data.
enum class SDKSelection : int {
    SDK_2_DEFAULT = 0,
    SDK_2_WARM = 1,
    SDK_2_COLD = 2,
    SDK_1_5_6 = 3,
};

inline constexpr SDKSelection DEFAULT_SELECTION = SDKSelection::SDK_2_DEFAULT;

// Labels of the choices, indexed by the SDKSelection value.
inline constexpr std::array<const char*, 4> SDK_DISPLAY_LABELS {
    QT_TRANSLATE_NOOP("networkVersionDialog", "SDK 2.0+ Default"),
    QT_TRANSLATE_NOOP("networkVersionDialog", "SDK 2.0+ Warm Start"),
    QT_TRANSLATE_NOOP("networkVersionDialog", "SDK 2.0+ Cold Start"),
    QT_TRANSLATE_NOOP("networkVersionDialog", "SDK 1.5.6 (or earlier)"),
};

class SDKSelectDialog : public QDialog {
    Q_OBJECT

public:
    explicit SDKSelectDialog(QWidget* parent = nullptr);
    ~SDKSelectDialog() override;

    // The current choice; meaningful after exec() returned Accepted.
    SDKSelection sdkSelected() const { return m_selection; }

public slots:
    void sdk_selection_changed(int index);

private:
    std::unique_ptr<Ui::networkVersionDialog> _ui;
    SDKSelection m_selection = DEFAULT_SELECTION;
};

} // namespace quillark
