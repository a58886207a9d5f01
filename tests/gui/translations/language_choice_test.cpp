// Which language the window is shown in, for a stored choice and a system locale.
#include "app/translations.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quillark {
namespace {

TEST(LanguageChoice, FollowsTheSystemUnlessTheUserChose)
{
    struct Case {
        const char* choice;
        const char* locale;
        const char* expected;
    };
    const Case cases[] {
        { "", "de_DE", "de" }, { "", "de_AT", "de" }, { "", "fr_CA", "fr" }, { "", "es_MX", "es" },
        { "", "ja_JP", "ja" }, { "", "zh_CN", "zh_CN" }, { "", "zh_SG", "zh_CN" },
        { "", "zh_TW", "en" }, // Traditional Chinese has no translation
        { "", "pt_BR", "en" }, // nor has Portuguese
        { "", "C", "en" }, { "", "en_GB", "en" },
        { "en", "de_DE", "en" }, // English chosen on a German desktop
        { "ja", "fr_FR", "ja" }, { "zh_CN", "C", "zh_CN" },
        { "xx", "es_ES", "es" }, // an unknown stored choice is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_language(QString::fromLatin1(c.choice), QLocale(QString::fromLatin1(c.locale))),
            QString::fromLatin1(c.expected))
            << c.choice << " on " << c.locale;
}

TEST(LanguageChoice, IsStoredAndForgotten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    EXPECT_EQ(language_setting(), QString());
    set_language_setting(QStringLiteral("fr"));
    EXPECT_EQ(language_setting(), QStringLiteral("fr"));
    set_language_setting(ENGLISH_CODE);
    EXPECT_EQ(language_setting(), ENGLISH_CODE);
    set_language_setting(QString()); // back to the system's language
    EXPECT_EQ(language_setting(), QString());
    QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
        .setValue(QStringLiteral("language"), QStringLiteral("tlh"));
    EXPECT_EQ(language_setting(), QString());
}

} // namespace
} // namespace quillark
