/*
 * Checks the text format of the serial trace and what ends up in a trace file. The format tests
 * call the static append functions on a byte array, with fixed times so that whole lines can be
 * compared. The file tests create a trace, feed it through a port, several threads or a board
 * reset, and let it go out of scope before they read the file back, because its last records are
 * written when it ends.
 */
#include "link/serial_port.h"
#include "link/serial_trace.h"
#include "link/tarvexa_module_update.h"
#include "pty_pair.h"
#include "trace_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark;
using quillark::testing::PtyPair;
using quillark::testing::read_trace;
using quillark::testing::trace_bytes;
using quillark::testing::trace_events;
using namespace std::chrono_literals;

namespace {

// Returns the lines for one chunk; the fixed default time of 42 makes the expected text exact.
QByteArray data_lines(char direction, const QByteArray& bytes, std::int64_t usec = 42)
{
    QByteArray out;
    SerialTrace::append_data(out, usec, direction, bytes.constData(), bytes.size());
    return out;
}

QByteArray all_bytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

} // namespace

TEST(SerialTraceFormat, DataLines)
{
    struct Case {
        char direction;
        QByteArray bytes;
        QByteArray expected;
    };
    // A line holds the time, the direction, the offset of its first byte within the chunk, the
    // bytes in hex and the same bytes as text between bars. An empty chunk gives no line at all,
    // and the 33rd byte of a chunk opens a second line with offset 32.
    const Case cases[] = {
        { '>', QByteArray(), QByteArray() },
        { '>', "U", "42 > 0 55 |U|\n" },
        { '<', "U\r\n", "42 < 0 55 0d 0a |U..|\n" },
        // Bytes outside printable ASCII show as dots, whatever their value; '|' stays itself.
        { '<', QByteArray("\x00\x1f\x20\x7e\x7f\x80\xff|", 8),
            "42 < 0 00 1f 20 7e 7f 80 ff 7c |.. ~...||\n" },
        // Exactly one line's worth, then one byte more.
        { '>', QByteArray(32, 'a'),
            "42 > 0 " + QByteArray("61 ").repeated(31) + "61 |" + QByteArray(32, 'a') + "|\n" },
        { '>', QByteArray(33, 'a'),
            "42 > 0 " + QByteArray("61 ").repeated(31) + "61 |" + QByteArray(32, 'a')
                + "|\n42 > 32 61 |a|\n" },
    };
    // The input is shown in hex on failure, since it may hold bytes that do not print.
    for (const Case& c : cases)
        EXPECT_EQ(data_lines(c.direction, c.bytes), c.expected) << c.bytes.toHex().toStdString();
}

TEST(SerialTraceFormat, LongChunksSplitIntoOffsetLinesThatParseBack)
{
    // An XMODEM frame (133 bytes) and every byte value: lines of 32 bytes, offsets continuing.
    for (const QByteArray& chunk : { QByteArray(133, '\x01'), all_bytes() }) {
        const QByteArray text = data_lines('>', chunk, 7);
        // Without trimmed() the last line feed would add an empty entry to the list.
        const QList<QByteArray> lines = text.trimmed().split('\n');
        // Rounds up: 133 bytes give 5 lines, the last with 5 bytes, and 256 bytes give exactly 8.
        ASSERT_EQ(lines.size(), (chunk.size() + 31) / 32);
        QByteArray back;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const auto r = quillark::testing::parse_trace_line(lines[i]);
            ASSERT_TRUE(r) << lines[i].toStdString();
            EXPECT_EQ(r->usec, 7);
            EXPECT_EQ(r->kind, '>');
            EXPECT_EQ(r->offset, i * 32);
            back.append(r->bytes);
        }
        EXPECT_EQ(back, chunk);
    }
}

TEST(SerialTraceFormat, EventsStayOnOneLine)
{
    struct Case {
        QString text;
        QByteArray expected;
    };
    // A line end at the end of the text is dropped, while control bytes inside it become one dot
    // each: "a\nb\tc\r\n" is written as "a.b.c". Text beyond ASCII stays as UTF-8, unlike in data
    // lines.
    const Case cases[] = {
        { "open /dev/ttyUSB0 115200", "0 # open /dev/ttyUSB0 115200\n" },
        // Messages that end in a line feed, or hold several lines, or control bytes.
        { "error Failed to open /dev/x\n", "0 # error Failed to open /dev/x\n" },
        { "error a\nb\tc\r\n", "0 # error a.b.c\n" },
        { QString::fromUtf8("note caf\xc3\xa9"), "0 # note caf\xc3\xa9\n" },
    };
    for (const Case& c : cases) {
        QByteArray out;
        SerialTrace::append_event(out, 0, c.text);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SerialTrace, CreateFailsWithTheReason)
{
    QTemporaryDir dir;
    try {
        SerialTrace::create(dir.filePath("missing/trace.txt"), "test");
        FAIL() << "created a trace in a missing directory";
    } catch (const std::runtime_error& e) {
        // Only the text up to the colon and space is compared; the reason behind it is left open.
        EXPECT_NE(std::string(e.what()).find("Cannot write the trace file "
                      + dir.filePath("missing/trace.txt").toStdString() + ": "),
            std::string::npos)
            << e.what();
    }
}

TEST(SerialTrace, PortTrafficAndEventsReachTheFileInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    PtyPair pty;
    const QByteArray sent = "write me\r\n" + all_bytes();
    // 6 + 100 + 2 = 108 bytes. The explicit length 2 is needed because the constructor would
    // otherwise stop at the zero byte.
    const QByteArray answer = QByteArray("first\n") + QByteArray(100, 'z') + QByteArray("\x00\xff", 2);
    {
        // Declared before the port, so it is destroyed after it: the port holds only a plain
        // pointer to the trace.
        auto trace = SerialTrace::create(path, "serial_trace_test");
        EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        SerialPort port;
        // Set before open(), so that the opening itself is recorded.
        port.set_trace(trace.get());
        ASSERT_TRUE(port.open(pty.slave_path(), SerialSettings { 115200, 300ms }));
        port.write(sent);
        EXPECT_EQ(pty.read(int(sent.size()), 2s), sent);
        pty.write(answer);
        EXPECT_EQ(port.read_line(), "first\n");
        QByteArray rest;
        // A read may return fewer bytes than asked for, so the 102 bytes behind "first\n" are
        // collected in a loop. An empty result means a time-out and ends the test instead of
        // looping for ever.
        while (rest.size() < 102) {
            const QByteArray got = port.read(102 - rest.size());
            ASSERT_FALSE(got.isEmpty());
            rest.append(got);
        }
        EXPECT_EQ(rest, answer.mid(6));
        pty.write("dropped");
        // All of this must have arrived before the reset, which is expected to report 7 discarded
        // bytes.
        ASSERT_TRUE(port.wait_readable(2s));
        port.reset_input_buffer();
        EXPECT_TRUE(port.read(1).isEmpty()); // a read that times out
        port.close();
        trace->event("note last words");
    } // the trace ends with its owner and writes out what it holds

    const auto records = read_trace(path);
    EXPECT_EQ(trace_bytes(records, '>'), sent);
    // Discarded bytes count as received: they appear as data as well as in the "discard 7" event.
    EXPECT_EQ(trace_bytes(records, '<'), answer + "dropped");
    const auto events = trace_events(records);
    // Start, open, discard, close and note; the read that timed out adds nothing. The assertion
    // also guards the indexing below.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(events[0].starts_with("start serial_trace_test ")) << events[0];
    EXPECT_EQ(events[1], "open " + pty.slave_path().toStdString() + " 115200");
    EXPECT_EQ(events[2], "discard 7");
    EXPECT_EQ(events[3], "close " + pty.slave_path().toStdString());
    EXPECT_EQ(events[4], "note last words");
    // The open comes before the first byte, the close after the last.
    EXPECT_EQ(records.front().kind, '#');
    EXPECT_EQ(records[1].event.left(4), "open");
    // The note is the last record, so the close is the one before it.
    EXPECT_EQ(records[records.size() - 2].event.left(5), "close");
}

TEST(SerialTrace, RecordsFromSeveralThreadsStayWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    constexpr int PER_THREAD = 2000;
    {
        auto trace = SerialTrace::create(path, "threads");
        std::vector<std::thread> threads;
        for (char direction : { '<', '>' }) {
            // The direction is copied because the loop variable is gone when the thread runs. The
            // trace can be taken by reference, since the threads are joined before the block ends.
            threads.emplace_back([&trace, direction] {
                // 40 bytes are more than one line holds, so each chunk becomes two lines, of 32
                // and 8 bytes, and a break between them could show.
                const QByteArray chunk(40, direction == '<' ? 'r' : 'w');
                for (int i = 0; i < PER_THREAD; ++i) {
                    if (direction == '<')
                        trace->read(chunk);
                    else
                        trace->written(chunk);
                }
            });
        }
        // This thread writes events at the same time as the other two write data, which makes
        // three writers.
        for (int i = 0; i < PER_THREAD; ++i)
            trace->event(QStringLiteral("note %1").arg(i));
        for (auto& t : threads)
            t.join();
    }
    const auto records = read_trace(path); // also checks that no line was torn or reordered
    EXPECT_EQ(trace_bytes(records, '<'), QByteArray(40 * PER_THREAD, 'r'));
    EXPECT_EQ(trace_bytes(records, '>'), QByteArray(40 * PER_THREAD, 'w'));
    // One more than the notes, for the start line.
    EXPECT_EQ(trace_events(records).size(), size_t(PER_THREAD + 1));
}

TEST(SerialTrace, BoardResetIsRecorded)
{
    struct Case {
        const char* devices; // what the fake D2XX library lists
        const char* library;
        std::vector<std::string> events;
    };
    // The second case has devices but none that can be reset; the third lists one but names a
    // library file that does not exist. Both record a single event and no pulse.
    const Case cases[] = {
        { "FT232R USB UART,G2", FAKE_D2XX_PATH, { "reset pulse on D2XX device 1", "reset pulse done" } },
        { "A,B", FAKE_D2XX_PATH, { "reset impossible: no resettable board found" } },
        { "G2", "/nonexistent/libftd2xx.so", { "reset impossible: no D2XX library" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        QTemporaryDir dir;
        ::setenv("FAKE_D2XX_LOG", dir.filePath("calls.log").toLocal8Bit().constData(), 1);
        ::setenv("FAKE_D2XX_DEVICES", c.devices, 1);
        const QString path = dir.filePath("trace.txt");
        {
            // The options and the link both live in this block, so the trace they use has ended
            // and its file is complete when it is read below.
            LinkOptions o;
            o.enumerator = std::make_shared<FixedPortEnumerator>(std::vector<PortInfo> {});
            o.d2xx_library = c.library;
            // The reset's waits return at once.
            o.sleep = [](std::chrono::milliseconds) {};
            o.trace = SerialTrace::create(path, "reset");
            auto ignore = [](const QString&, const std::optional<QString>&) {};
            TarvexaModuleUpdate link(
                ignore, ignore, [](quint64) {}, ignore, o);
            link.reset_device();
        }
        auto events = trace_events(read_trace(path));
        events.erase(events.begin()); // the start line
        EXPECT_EQ(events, c.events);
    }
    ::unsetenv("FAKE_D2XX_DEVICES");
}
