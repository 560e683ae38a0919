#pragma once

// Helpers for the main-window tests: a clean application directory, a window built around a
// chosen device model, tear-down that leaves no controller behind, and a driver for the modal
// dialogs the window runs.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "tools/boxsim/boxsimprocess.h"

namespace mainwindowtesting {

// A main window around the generic two-rotor model (four antennas, rotors 0 and 1, interface
// modes allowed) instead of the switch box.
class GenericModelWindow : public CMainWindow
{
public:
    GenericModelWindow()
        : CMainWindow(
              [](const CSettingsRecord &config) {
                  return CDeviceModelRegistry::find(QStringLiteral("generic"))->build(config);
              },
              nullptr)
    {}
};

inline QString appFile(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Removes the INI file, its per-box copies and the map image beside the test executable.
inline void removeApplicationFiles()
{
    QDir dir(QCoreApplication::applicationDirPath());
    const QStringList files = dir.entryList(
        {QStringLiteral("VorlaneRemoteControl.ini*"), QStringLiteral("AzimuthalMap.png*")}, QDir::Files | QDir::Hidden);
    for (const QString &file : files)
        dir.remove(file);
}

// Starts the simulator and stores an INI file that points the next window at it.
inline bool prepareBoxFor(BoxSimProcess &sim, int relayBoxId, const QString &relayBoxName = QString())
{
    if (!sim.start()) {
        qWarning("simulator: %s", qPrintable(sim.errorString()));
        return false;
    }
    CSettingsRecord record;
    record.comPortName = sim.portName();
    record.relayBoxId = relayBoxId;
    record.relayBoxName = relayBoxName;
    record.save();
    return true;
}

// Closes the link, then deletes the window and the controller it created.
inline void destroyWindow(CMainWindow *&window)
{
    if (g_device)
        g_device->close();
    delete window;
    window = nullptr;
    delete g_device;
    g_device = nullptr;
}

// Waits for a modal widget of type T and runs the handler on it once. A dialog that is still
// open when the time is up is rejected, so no test is ever left waiting in a modal loop.
class ModalDriver
{
public:
    template <typename T>
    static std::shared_ptr<ModalDriver> when(std::function<void(T *)> handler, int timeoutMs = 15000)
    {
        auto driver = std::shared_ptr<ModalDriver>(new ModalDriver);
        ModalDriver *self = driver.get();
        self->m_clock.start();
        self->m_timer.setInterval(20);
        QObject::connect(&self->m_timer, &QTimer::timeout, [self, handler, timeoutMs]() {
            QWidget *modal = QApplication::activeModalWidget();
            if (!self->m_ran) {
                if (auto *widget = qobject_cast<T *>(modal)) {
                    self->m_ran = true;
                    self->m_handled = widget;
                    self->m_clock.restart();
                    handler(widget);
                    return;
                }
                if (self->m_clock.elapsed() > timeoutMs) {
                    self->m_timer.stop();
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                }
                return;
            }
            // Handled: wait until the widget is gone, and close it if the handler could not.
            if (!self->m_handled || modal != self->m_handled) {
                self->m_timer.stop();
            } else if (self->m_clock.elapsed() > 5000) {
                self->m_timer.stop();
                self->m_stuck = true;
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            }
        });
        self->m_timer.start();
        return driver;
    }

    bool ran() const { return m_ran; }
    // The handler ran but its widget stayed open and had to be rejected.
    bool stuck() const { return m_stuck; }
    void stop() { m_timer.stop(); }

private:
    ModalDriver() = default;

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_ran = false;
    bool m_stuck = false;
    QPointer<QWidget> m_handled;
};

} // namespace mainwindowtesting
