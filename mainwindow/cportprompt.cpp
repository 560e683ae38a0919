/*
 * Gets a serial port from the operator and announces it only after it has been stored. ask opens
 * the chooser, whose acceptance leads to store; store saves the name, reads the settings back and
 * emits portStored if they agree. Separately, the wording for unreadable settings is chosen by
 * whether the old file could be kept aside.
 */
#include "mainwindow/cportprompt.h"

#include "app/logtext.h"
#include "config/csettingsrecord.h"
#include "dialogs/cserialportselectiondialog.h"

#include <QWidget>

CPortPrompt::CPortPrompt(QWidget *window) : QObject(window), m_window(window) {}

void CPortPrompt::ask()
{
    // The chooser deletes itself on closing and the QPointer then turns null, so the next call
    // builds a new one.
    if (!m_chooser) {
        m_chooser = new CSerialPortSelectionDialog(m_window);
        m_chooser->setAttribute(Qt::WA_DeleteOnClose);
        m_chooser->setModal(false);
        connect(m_chooser, &QDialog::accepted, this, &CPortPrompt::store);
        qDebug("CPortPrompt - nenhuma porta guardada: lista de portas aberta");
    }
    m_chooser->show();
    m_chooser->raise();
    m_chooser->activateWindow();
}

void CPortPrompt::dismiss()
{
    if (m_chooser)
        m_chooser->close();
}

void CPortPrompt::store()
{
    const QString name = m_chooser ? m_chooser->selectedPort() : QString();
    // Accepting without a port saves nothing and emits nothing.
    if (name.isEmpty())
        return;
    CSettingsRecord record;
    record.comPortName = name;
    record.save();
    // Opened only once it is in the file: what opens is what the next start opens too.
    if (CSettingsRecord().comPortName != name) {
        qDebug("CPortPrompt - porta [%s] escolhida, mas nao guardada: nada aberto", qPrintable(logEscaped(name)));
        return;
    }
    qDebug("CPortPrompt - porta [%s] escolhida e guardada", qPrintable(logEscaped(name)));
    emit portStored(name);
}

QString CPortPrompt::unreadableSettingsLine(const CSettingsRecord &record)
{
    if (record.unreadable.isEmpty())
        return QString();
    // What to do first: a narrow window cuts the line's end.
    const QString lead = QStringLiteral("Settings could not be read, no port opened: pick the box's port");
    // The save must come before unreadableKeptAs is worded into the line, since it is what keeps
    // the file aside; if it fails, the other text is used.
    if (record.unreadableKeptAside && record.save())
        return QStringLiteral("%1 (%2; kept as %3)")
            .arg(lead, logEscaped(record.unreadable), logEscaped(CSettingsRecord::unreadableKeptAs()));
    return QStringLiteral("%1 (%2; the file stays as it is)").arg(lead, logEscaped(record.unreadable));
}
