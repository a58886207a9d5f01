#include "app/translations.h"

#include "app/main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace quillark {

namespace {

const QString LANGUAGE_SETTING = QStringLiteral("language");

// The translated language a locale asks for, or ENGLISH_CODE, or empty when it asks for none
// that we have. Simplified Chinese is the written form of mainland China and Singapore;
// Traditional Chinese has no translation.
QString language_of(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return ENGLISH_CODE;
    case QLocale::German:
        return QStringLiteral("de");
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::Spanish:
        return QStringLiteral("es");
    case QLocale::Japanese:
        return QStringLiteral("ja");
    case QLocale::Chinese:
        return locale.script() == QLocale::TraditionalChineseScript ? QString() : QStringLiteral("zh_CN");
    default:
        return {};
    }
}

bool is_known(const QString& code)
{
    if (code == ENGLISH_CODE)
        return true;
    for (const Language& l : translated_languages())
        if (l.code == code)
            return true;
    return false;
}

bool install(const QString& path)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace

const std::vector<Language>& translated_languages()
{
    static const std::vector<Language> languages {
        { QStringLiteral("de"), QStringLiteral("Deutsch") },
        { QStringLiteral("fr"), QStringLiteral("Français") },
        { QStringLiteral("es"), QStringLiteral("Español") },
        { QStringLiteral("ja"), QStringLiteral("日本語") },
        { QStringLiteral("zh_CN"), QStringLiteral("简体中文") },
    };
    return languages;
}

QString translations_dir()
{
    return MainWindow::resource_path(QStringLiteral("translations"));
}

QString language_setting()
{
    const QString choice = QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
                               .value(LANGUAGE_SETTING, QString())
                               .toString();
    return is_known(choice) ? choice : QString();
}

void set_language_setting(const QString& choice)
{
    QSettings settings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    if (choice.isEmpty())
        settings.remove(LANGUAGE_SETTING);
    else
        settings.setValue(LANGUAGE_SETTING, choice);
}

QString resolve_language(const QString& choice, const QLocale& system)
{
    if (is_known(choice))
        return choice;
    for (const QString& name : system.uiLanguages())
        if (const QString code = language_of(QLocale(name)); !code.isEmpty())
            return code;
    return ENGLISH_CODE;
}

QString install_translations(const QString& choice)
{
    const QString code = resolve_language(choice);
    if (code == ENGLISH_CODE)
        return code;
    // Qt's own texts (standard buttons, file dialogs) where the system has them; ours may
    // replace some of them, so they come last and are asked first.
    install(QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                .absoluteFilePath(QStringLiteral("qtbase_%1.qm").arg(code)));
    install(QDir(translations_dir()).absoluteFilePath(QStringLiteral("quillark_%1.qm").arg(code)));
    return code;
}

bool install_translation_file(const QString& path)
{
    return install(path);
}

} // namespace quillark
