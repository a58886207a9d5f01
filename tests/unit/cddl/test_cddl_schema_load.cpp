// Loading of pelcap.cddl: the development override, a failed load that is retried, and
// concurrent first use. One test, in its own program, because the schema is compiled
// once per process.

#include "pelcap/cddl/cbor_validation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quillark::pelcap;

namespace {

void write_file(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
}

TEST(PelcapSchemaLoad, FailedLoadsAreRetriedAndSuccessIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pelcap.cddl"));
    qputenv("QUILLARK_PELCAP_CDDL", QFile::encodeName(path));

    try {
        validate_cbor(QByteArray::fromHex("00"));
        FAIL() << "validated without a schema";
    } catch (const SchemaLoadError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot open the schema ") + path))
            << e.what();
    }

    write_file(path, "root = uint\nbad = [");
    try {
        validate_cbor(QByteArray::fromHex("00"));
        FAIL() << "validated with a broken schema";
    } catch (const CddlSyntaxError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_EQ(e.column(), 8);
    }

    write_file(path, "root = uint\n");
    std::atomic<int> passed { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                validate_cbor(QByteArray::fromHex("05"));
                ++passed;
            } catch (...) {
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(passed.load(), 8);
    EXPECT_THROW(validate_cbor(QByteArray::fromHex("60")), ValidationError);

    // Compiled once: a later change of the file is not seen.
    write_file(path, "root = tstr\n");
    EXPECT_NO_THROW(validate_cbor(QByteArray::fromHex("05")));
}

} // namespace
