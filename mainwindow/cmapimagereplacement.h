#pragma once

#include <QObject>

class QWidget;
class CVorlaneAzimuthalWidget;

// A new map image: asked for, chosen from the home directory and copied whole over the one the map
// reads, which then reloads it.
class CMapImageReplacement : public QObject
{
    Q_OBJECT

public:
    static void askAndReplace(QWidget *parent, CVorlaneAzimuthalWidget *map);
};
