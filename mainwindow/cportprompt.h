#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CSerialPortSelectionDialog;
class CSettingsRecord;
class QWidget;

// A start without a stored port opens none: this asks the operator for one with the port chooser
// (beside the window, not blocking it) and stores the choice; the window opens what was stored.
// It also words the window's line for settings that could not be read.
class CPortPrompt : public QObject
{
    Q_OBJECT

public:
    explicit CPortPrompt(QWidget *window);

    // Shows the chooser (raises it when it is open already).
    void ask();
    // Closes the chooser: a port came some other way (the settings dialog, a box's profile).
    void dismiss();
    CSerialPortSelectionDialog *chooser() const { return m_chooser; }

    // The window's line for a start whose settings file could not be read, empty when it was read.
    // A file a save keeps aside is kept aside now (by a save of `record`), so that the line can say where.
    static QString unreadableSettingsLine(const CSettingsRecord &record);

signals:
    // The chosen port is in the INI file now.
    void portStored(const QString &portName);

private:
    void store();

    QWidget *m_window;
    QPointer<CSerialPortSelectionDialog> m_chooser;
};
