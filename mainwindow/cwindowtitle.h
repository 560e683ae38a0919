#pragma once

#include <QString>

class CVorlaneRemoteControl;

// The window's title: "Vorlane", the box (model, number, name as the model shows them) and the
// port or network name it talks to, only the parts there are.
class CWindowTitle
{
public:
    static QString text(const CVorlaneRemoteControl *device, const QString &name, int id);
};
