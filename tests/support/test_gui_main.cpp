// GoogleTest entry for widget tests: a QApplication on the offscreen platform unless the
// caller chose another one. The offscreen desktop has three screens side by side, so tests can
// open windows on screens of the sizes users have: a large one (1920 x 1200) at the origin, a
// laptop (1280 x 800) and a small one (800 x 600).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QFile screens(config.filePath(QStringLiteral("screens.json")));
        if (config.isValid() && screens.open(QIODevice::WriteOnly)) {
            screens.write(R"({"screens": [
  {"name": "Large", "x": 0, "y": 0, "width": 1920, "height": 1200},
  {"name": "Laptop", "x": 1920, "y": 0, "width": 1280, "height": 800},
  {"name": "Small", "x": 3200, "y": 0, "width": 800, "height": 600}
]})");
            screens.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
