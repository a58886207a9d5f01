// The window's "Load From File" given what is no saved device log: a device that never ends, a
// FIFO nobody writes to, a file larger than any log. Each is refused with its reason at once,
// and the log on show stays.
#include "log_records.h"
#include "window_on_sim.h"

#include "link/tarvexa_module_update.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <sys/stat.h>

using namespace quillark;
using namespace quillark::testing;

namespace {

class LogFileLimits : public WindowOnSim {
protected:
    QAction* load_file()
    {
        for (QAction* a : ui().logMenuLoad->menu()->actions())
            if (a->text() == "Load From File")
                return a;
        return nullptr;
    }
    int rows() { return ui().logViewTable->model()->rowCount(); }
};

TEST_F(LogFileLimits, WhatIsNoSavedLogIsRefusedAndTheLogOnShowStays)
{
    open_window();
    answers.file_answers.push_back(
        write("good.bin", log_record(1700000000, 1) + log_record(1700000060, 200)));
    load_file()->trigger();
    ASSERT_EQ(rows(), 2);

    const QString fifo = path("fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString over = write("over.bin", QByteArray(qsizetype(MAX_DEVICE_LOG_BYTES) + 1, '\xFF'));
    const struct {
        QString file;
        QString reason;
    } cases[] = {
        { "/dev/zero", "not a regular file" },
        { fifo, "not a regular file" },
        { over, "larger than 8 MiB, more than a device log can be" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        answers.file_answers.push_back(c.file);
        const qsizetype before = answers.errors().size();
        load_file()->trigger();
        ASSERT_EQ(answers.errors().size(), before + 1);
        EXPECT_EQ(answers.errors().back(), "Could not load log file\n" + c.reason);
        EXPECT_EQ(rows(), 2);
    }
}

} // namespace
