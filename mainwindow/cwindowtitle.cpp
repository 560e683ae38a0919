#include "mainwindow/cwindowtitle.h"

#include "device/cvorlaneremotecontrol.h"

QString CWindowTitle::text(const CVorlaneRemoteControl *device, const QString &name, int id)
{
    // Only the parts there are: an empty name or port leaves no stray separator or double space.
    QString subject;
    if (device->hasRelayBoxId())
        subject = device->modelName() + QLatin1Char(' ') + QString::number(id) +
                  (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
    else if (device->showsLabelTitle())
        subject = name;
    else
        subject = device->modelName() + (name.isEmpty() ? QString() : QStringLiteral(" : ") + name);
    QString title = QStringLiteral("Vorlane");
    if (!subject.isEmpty())
        title += QStringLiteral(" - ") + subject;
    // Which box this window talks to: its port or network name.
    const QString port = device->portName();
    if (!port.isEmpty())
        title += QStringLiteral(" [%1]").arg(port);
    return title;
}
