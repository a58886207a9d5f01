#pragma once
// The languages the window is shown in. English is the source language and needs no file; the
// others come as compiled translations (quillark_<code>.qm) in the program's translations
// directory, together with Qt's own translations of its dialogs where the system has them. The
// language follows the system's locale unless the user chose one.
#include <QLocale>
#include <QString>
#include <vector>

namespace quillark {

struct Language {
    QString code; // "de", "fr", "es", "ja", "zh_CN"
    QString native_name; // the language's name in itself, never translated
};

// The translated languages, in the order the language choice lists them.
const std::vector<Language>& translated_languages();

// The code of English, the source language.
inline const QString ENGLISH_CODE = QStringLiteral("en");

// Where the .qm files are: "translations" in the program's resource directory.
QString translations_dir();

// The stored choice: empty to follow the system, ENGLISH_CODE, or a translated language's code.
QString language_setting();
void set_language_setting(const QString& choice);

// The language a choice comes to: the chosen one when it is English or translated; otherwise
// the first of the locale's UI languages that is English or translated; English when none is.
QString resolve_language(const QString& choice, const QLocale& system = QLocale::system());

// Installs on the application the translators of the language that `choice` resolves to (the
// program's and Qt's own), and returns that language's code. For English nothing is installed,
// so every text stays as written. Call once, after the application object exists and before
// any window is built.
QString install_translations(const QString& choice);

// Installs one compiled translation file; false when it cannot be loaded.
bool install_translation_file(const QString& path);

} // namespace quillark
