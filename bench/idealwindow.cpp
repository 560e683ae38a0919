// vorlane-idealwindow: the yardstick of vorlane-inputbench. A Qt Widgets hello-world (one window,
// one label) that writes "K3" CR LF to the serial device named on its command line when F3 is
// pressed, and does nothing else: what any program needs at least for a press to reach the wire.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
class IdealWindow : public QLabel
{
public:
    explicit IdealWindow(int device) : QLabel(QStringLiteral("Hello")), m_device(device)
    {
        setWindowTitle(QStringLiteral("vorlane-idealwindow"));
        resize(578, 150);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_F3)
            return QLabel::keyPressEvent(event);
        static const char command[] = "K3\r\n";
        if (write(m_device, command, sizeof command - 1) < 0)
            std::perror("write");
    }

private:
    int m_device;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorlane-idealwindow DEVICE\n");
        return 2;
    }
    const int device = open(argv[1], O_RDWR | O_NOCTTY);
    if (device < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Raw, as a serial port is set up: the four bytes go out unchanged.
    termios settings{};
    if (tcgetattr(device, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(device, TCSANOW, &settings);
    }
    IdealWindow window(device);
    window.show();
    return app.exec();
}
