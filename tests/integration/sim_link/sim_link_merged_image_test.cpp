// A merged image file split into its parts and programmed part by part through
// TarvexaModuleUpdate::update_image into the virtual module.
#include "sim_module_fixture.h"
#include "test_images.h"

#include "link/merged_image.h"
#include "link/tarvexa_module_update.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;

// Checks the whole path from a merged file through the programming list to the files the module
// stores.
TEST(SimLinkMergedImage, PartsAreStoredByteForByte)
{
    SimModule sim;
    // The fixture does not open the port, since its descriptor would compete with the link for the
    // replies.
    sim.start(QStringList { "--out-dir", sim.temp_path("flash") }, false);
    const auto ignore = [](const QString&, const std::optional<QString>&) {};
    LinkOptions options;
    options.d2xx_library = "/nonexistent/libftd2xx.so";
    TarvexaModuleUpdate link(
        ignore, ignore, [](quint64) {}, ignore, options);
    link.open_serial_port(sim.path(), 115200);
    link.capture_bootloader(sim.path(), 115200);

    // Two parts: a system image of 1000 bytes and a network information image of 128.
    QByteArray sys;
    for (int i = 0; i < 1000; ++i)
        sys.append(char((i * 37 + i / 256) & 0xFF));
    const QByteArray net(128, char(0x5A));
    const QString merged = sim.temp_path("fw.bin");
    {
        // The inner scope closes the file, so all bytes are written before the link reads it.
        QFile f(merged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(merged_part(FILE_TYPE_SYS_IMG, sys) + merged_part(FILE_TYPE_NETWORK_INFO, net));
    }
    ASSERT_TRUE(link.is_merged_binary(merged));
    ProgrammingList list;
    link.append_merged_files(merged, list);
    ASSERT_EQ(list.size(), 2u);
    // Each entry brings its own command, which the file names checked below confirm.
    for (const ProgrammingEntry& e : list)
        link.update_image(e);

    auto stored = [&](const QString& command) {
        QFile f(sim.temp_path("flash") + "/" + command + ".bin");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    QByteArray sysPadded = sys;
    // 1000 bytes fill up to 8 blocks with 24 bytes of 0xFF, while the 128 bytes of `net` are
    // exactly one block and get none.
    sysPadded.append(QByteArray(1024 - sys.size(), char(0xFF)));
    EXPECT_EQ(stored("a4000"), sysPadded);
    EXPECT_EQ(stored("o"), net);
}
