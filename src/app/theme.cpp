#include "app/theme.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

namespace quillark {

Q_LOGGING_CATEGORY(lcTheme, "Theme")

namespace {

// The portal wraps its answer in one or two variants depending on its version.
std::optional<uint> unwrap_uint(QVariant v)
{
    // Peels one variant per round, so a 1 inside two variants takes two rounds. The limit of four
    // bounds the work on a deeply nested reply.
    for (int depth = 0;
         depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    // Still being a QDBusArgument means the value is a compound type that was not demarshalled, so
    // it cannot be the plain number expected here.
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    bool ok = false;
    const uint u = v.toUInt(&ok);
    return ok ? std::optional<uint>(u) : std::nullopt;
}

// A session bus without a portal answers at once; a portal that is still being started by
// the bus gets this long before the program goes on in light.
constexpr int PORTAL_TIMEOUT_MS = 500;

// Blocks the calling thread until the reply or the timeout. A missing bus, an error reply and an
// unusable value all give nullopt, which scheme_for_portal_value() turns into Light.
std::optional<uint> read_portal(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS_INTERFACE, QStringLiteral("Read"));
    call << APPEARANCE_NAMESPACE << COLOR_SCHEME_KEY;
    const QDBusMessage reply = bus.call(call, QDBus::Block, PORTAL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcTheme) << "no colour scheme from the portal:" << reply.errorMessage();
        return std::nullopt;
    }
    return unwrap_uint(reply.arguments().constFirst());
}

// Written out, not through SLOT(): the D-Bus side looks the slot up by its exact signature.
constexpr const char* PORTAL_CHANGE_SLOT = "1portal_message(QDBusMessage)";

} // namespace

ColorScheme scheme_for_portal_value(std::optional<uint> value)
{
    // An empty optional never equals 1, so a failed read needs no branch of its own.
    return value == 1u ? ColorScheme::Dark : ColorScheme::Light;
}

std::optional<ColorScheme> scheme_override(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("light"))
        return ColorScheme::Light;
    if (t == QLatin1String("dark"))
        return ColorScheme::Dark;
    return std::nullopt;
}

QPalette palette_for(ColorScheme scheme)
{
    // The factory hands over ownership of a new style; it is needed only for its palette, which is
    // copied before the delete. If the style cannot be created, a default palette stands in.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    if (scheme == ColorScheme::Light)
        return p;

    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(225, 225, 225);
    const QColor disabledText(128, 128, 128);
    const QColor highlight(42, 130, 218);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(110, 180, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(58, 58, 62));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(22, 22, 24));
    p.setColor(QPalette::Shadow, Qt::black);
    // The setColor() calls above name no group and so set the disabled colours too. These
    // overrides have to follow them, or they would be overwritten.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return p;
}

QColor state_color(StateColor color, const QPalette& on)
{
    const bool dark = on.color(QPalette::Window).lightness() < 128;
    switch (color) {
    case StateColor::Working:
        return QColor(0x1e, 0x88, 0xe5);
    case StateColor::Done:
        return dark ? QColor(0x43, 0xa0, 0x47) : QColor(0x2e, 0x7d, 0x32);
    case StateColor::Failed:
        return QColor(0xc6, 0x28, 0x28);
    case StateColor::Abandoned:
        return QColor(0xef, 0x6c, 0x00);
    case StateColor::Alarm:
        // Red text: darker on a light window, lighter on a dark one.
        return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    }
    return {};
}

Theme::Theme(QApplication& app, const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_bus(bus)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Returning here leaves m_follows false and no subscription in place, so a desktop change
    // cannot undo the override.
    if (const auto forced = scheme_override(qEnvironmentVariable("QUILLARK_THEME"))) {
        apply(*forced);
        return;
    }
    m_follows = true;
    // Subscribing before the read below means a change made between the two still arrives as a
    // signal.
    if (m_bus.isConnected()
        && !m_bus.connect(PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS_INTERFACE,
            QStringLiteral("SettingChanged"), this, PORTAL_CHANGE_SLOT))
        qCWarning(lcTheme) << "cannot follow the portal's colour scheme:" << m_bus.lastError().message();
    apply(scheme_for_portal_value(read_portal(m_bus)));
}

void Theme::portal_message(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    // The signal carries namespace, key and value; a message of any other shape is ignored. The
    // extra QDBusVariant around the value is peeled off again by unwrap_uint().
    if (args.size() == 3)
        portal_setting_changed(args.at(0).toString(), args.at(1).toString(), QDBusVariant(args.at(2)));
}

void Theme::portal_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value)
{
    // The subscription covers the portal's other settings too, so unrelated ones are dropped here.
    if (name_space != APPEARANCE_NAMESPACE || key != COLOR_SCHEME_KEY)
        return;
    apply(scheme_for_portal_value(unwrap_uint(value.variant())));
}

void Theme::apply(ColorScheme scheme)
{
    // Compared before m_scheme is overwritten. The palette is set even without a change, because a
    // first call with Light matches the initial m_scheme and would otherwise leave the palette
    // unset.
    const bool changed = scheme != m_scheme;
    m_scheme = scheme;
    m_app.setPalette(palette_for(scheme));
    // Emitted last, so a receiver already sees the new scheme() and palette.
    if (changed)
        emit scheme_changed(scheme);
}

} // namespace quillark
