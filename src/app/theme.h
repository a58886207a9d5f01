#pragma once
// Light or dark appearance that follows the desktop. Qt 6.4 has no colour-scheme API, so the
// preference is read from the freedesktop settings portal ("org.freedesktop.appearance",
// "color-scheme") over D-Bus and followed while the program runs. QUILLARK_THEME=light|dark
// overrides it; without a portal the program is light. The style is always Fusion, so both
// palettes look the same on every desktop.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

class QApplication;

namespace quillark {

enum class ColorScheme { Light, Dark };

inline const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString PORTAL_SETTINGS_INTERFACE = QStringLiteral("org.freedesktop.portal.Settings");
inline const QString APPEARANCE_NAMESPACE = QStringLiteral("org.freedesktop.appearance");
inline const QString COLOR_SCHEME_KEY = QStringLiteral("color-scheme");

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. Anything but 1 is light.
ColorScheme scheme_for_portal_value(std::optional<uint> value);
// "light" or "dark" (any case, surrounding blanks ignored); anything else: no override.
std::optional<ColorScheme> scheme_override(const QString& text);
QPalette palette_for(ColorScheme scheme);

// The colours that say how a module fared (the Production window's cards, marks and counters),
// in one place so every part of the window says the same. Text in the alarm colour stays
// readable on both palettes: `on` is the palette it is drawn on.
enum class StateColor { Working, Done, Failed, Abandoned, Alarm };
QColor state_color(StateColor color, const QPalette& on);

class Theme : public QObject {
    Q_OBJECT

public:
    // Reads QUILLARK_THEME; without an override, asks the portal on `bus` and follows it.
    explicit Theme(QApplication& app, const QDBusConnection& bus = QDBusConnection::sessionBus(),
        QObject* parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }
    bool follows_portal() const { return m_follows; }

signals:
    void scheme_changed(quillark::ColorScheme scheme);

private slots:
    void portal_message(const QDBusMessage& message);

private:
    void portal_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

    void apply(ColorScheme scheme);

    QApplication& m_app;
    QDBusConnection m_bus;
    ColorScheme m_scheme = ColorScheme::Light;
    bool m_follows = false;
};

} // namespace quillark
