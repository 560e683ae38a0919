// vorlane-idealwindow: the yardstick of vorlane-inputbench and vorlane-pingbench. A Qt Widgets
// hello-world (one window, one label) that does the least a program must for each of the benches'
// actions: a key of a command (F2, F3, F4, F7, F8) writes that command CR LF to the serial device
// named on its command line and shows it in the label, F12 shows that the split is armed, Ctrl+F5
// shows a small dialog; a close from the window manager hides it again. The dialog is made half a
// second after start, so that the window-on-screen figure stays a hello-world's and an opening
// costs what a kept settings dialog's does. It draws with the raster engine only, as the program
// does. With --poll MS it also polls as the program does: every MS ms it writes "K0" CR LF and reads
// what comes back, so that a press competes with polling in both.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
class IdealWindow : public QLabel
{
public:
    IdealWindow(int device, int pollMs) : QLabel(QStringLiteral("Hello")), m_device(device)
    {
        setWindowTitle(QStringLiteral("vorlane-idealwindow"));
        resize(578, 150);
        QTimer::singleShot(500, this, &IdealWindow::makeDialog);
        if (pollMs > 0) {
            auto *reply = new QSocketNotifier(m_device, QSocketNotifier::Read, this);
            connect(reply, &QSocketNotifier::activated, this, [this]() {
                char bytes[64];
                while (read(m_device, bytes, sizeof bytes) > 0) {
                }
            });
            auto *poll = new QTimer(this);
            poll->setTimerType(Qt::PreciseTimer);
            connect(poll, &QTimer::timeout, this, [this]() {
                if (write(m_device, "K0\r\n", 4) < 0)
                    std::perror("write");
            });
            poll->start(pollMs);
        }
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F5 && (event->modifiers() & Qt::ControlModifier)) {
            makeDialog();
            m_dialog->show();
            return;
        }
        if (event->key() == Qt::Key_F12) {
            setText(QStringLiteral("split armed"));
            return;
        }
        static const QHash<int, const char *> commands{{Qt::Key_F2, "K2\r\n"},
                                                       {Qt::Key_F3, "K3\r\n"},
                                                       {Qt::Key_F4, "K4\r\n"},
                                                       {Qt::Key_F7, "K7\r\n"},
                                                       {Qt::Key_F8, "K8\r\n"}};
        const char *command = commands.value(event->key());
        if (!command)
            return QLabel::keyPressEvent(event);
        if (write(m_device, command, 4) < 0)
            std::perror("write");
        setText(QString::fromLatin1(command, 2));
    }

private:
    void makeDialog()
    {
        if (m_dialog)
            return;
        m_dialog = new QDialog(this);
        m_dialog->setWindowTitle(QStringLiteral("Settings"));
        auto *form = new QFormLayout(m_dialog);
        form->addRow(QStringLiteral("Port"), new QLineEdit(QStringLiteral("/dev/ttyUSB0"), m_dialog));
        form->addRow(QStringLiteral("Antennas"), new QSpinBox(m_dialog));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_dialog);
        connect(buttons, &QDialogButtonBox::accepted, m_dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
        form->addRow(buttons);
    }

    int m_device;
    QDialog *m_dialog = nullptr;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    int pollMs = 0;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--poll") == 0) {
        pollMs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: vorlane-idealwindow [--poll MS] DEVICE\n");
        return 2;
    }
    const int device = open(argv[first], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (device < 0) {
        std::perror(argv[first]);
        return 1;
    }
    // Raw, as a serial port is set up: the four bytes go out unchanged.
    termios settings{};
    if (tcgetattr(device, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(device, TCSANOW, &settings);
    }
    IdealWindow window(device, pollMs);
    window.show();
    return app.exec();
}
