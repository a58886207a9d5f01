// A port that cannot be opened: the error dialog and the activity log show the error text as
// it is and, on the next line, what to do about it.
#include "link/serial_port.h"
#include "window_on_sim.h"

#include <unistd.h>

using namespace quillark;
using namespace quillark::testing;

class PortHintWindow : public WindowOnSim { };

TEST_F(PortHintWindow, PortHeldElsewhereNamesTheHolder)
{
    start_sim("module");
    // This process holds the virtual module's port, as another program would.
    SerialPort holder;
    ASSERT_TRUE(holder.open(m_pty, {}));
    open_window();
    QComboBox* box = ui().comboBoxSerialDevice;
    ASSERT_TRUE(wait_for([&] {
        const int index = box->findText(m_pty, Qt::MatchStartsWith);
        if (index < 0 && !m_window->usbDetectorWorker())
            m_window->usb_detect_init();
        if (index >= 0)
            box->setCurrentIndex(index);
        return index >= 0;
    }));
    ui().btnConnect->click();
    ASSERT_TRUE(wait_for([&] { return !answers.errors().isEmpty(); }));

    const QString error = answers.errors().front();
    const QString first_line = QString("Failed to open %1\n").arg(m_pty);
    ASSERT_TRUE(error.startsWith(first_line + "Hint: ")) << error.toStdString();
    EXPECT_TRUE(error.contains(QString("in use by process %1 (").arg(::getpid()))) << error.toStdString();
    EXPECT_FALSE(error.endsWith('\n'));
    // The activity log stamps each of the two lines.
    const QString hint_line = error.mid(first_line.size());
    ASSERT_TRUE(wait_for([&] { return activity().contains("\tError: " + first_line); }))
        << activity().toStdString();
    EXPECT_TRUE(activity().contains("]\t" + hint_line + "\n")) << activity().toStdString();

    // The hint belongs to that error only: the next error comes without it.
    holder.close();
    m_window->show_error("Something else");
    EXPECT_EQ(answers.errors().back(), "Something else");
}
