#include "mainwindow/cmapimagereplacement.h"

#include "app/cfilelocations.h"
#include "app/logtext.h"
#include "app/messagehandler.h"
#include "config/atomicfilecopy.h"
#include "widgets/cvorlaneazimuthalwidget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void CMapImageReplacement::askAndReplace(QWidget *parent, CVorlaneAzimuthalWidget *map)
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(parent, tr("Wait a minute!"), tr("Are you sure you want to select a new map image?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;

    // Qt's own dialog: a native one would run an event loop that is not the program's (see main()).
    const QString chosen =
        QFileDialog::getOpenFileName(parent, tr("Select a new map image"), QDir::home().absolutePath(),
                                     tr("Image Files (*.png *.jpg *.bmp)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (!QFileInfo::exists(chosen))
        return;
    const QString target = CFileLocations::instance().mapImagePath();
    // The old image is replaced only by a complete copy, so a failed copy (or the image itself
    // chosen again) never leaves the map without its picture.
    QString problem;
    if (copyFileAtomically(chosen, target, &problem))
        map->reloadMapImage();
    else
        qCDebug(importantLog, "CMainWindow::on_pushButton_clicked() - map image not replaced: %s",
                qUtf8Printable(logEscaped(problem)));
}
