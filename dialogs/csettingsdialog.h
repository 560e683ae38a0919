#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include "dialogs/csettingschoice.h"

class QScrollArea;

namespace Ui {
class CSettingsDIalog;
}

// Serial port, relay-box name and label, and interface mode. Values go to the INI file on OK.
class CSettingsDIalog : public QDialog
{
    Q_OBJECT

public:
    explicit CSettingsDIalog(QWidget *parent = nullptr);
    ~CSettingsDIalog() override;

    Ui::CSettingsDIalog *ui() const { return m_ui; }

    // "<model> name:" over the name field; "<model> id:" and the box's number beside it only for a
    // model whose boxes have one.
    void showModel(const QString &modelName, bool hasRelayBoxId);
    // Fills the widgets from a freshly loaded configuration.
    void loadSettings();
    // The relay box number the dialog shows (from the configuration it loaded last).
    int relayBoxId() const { return m_relayBoxId; }
    // "extended", "mini", "supermini", or empty when no mode is checked.
    QString selectedInterfaceMode() const;
    // What the widgets hold now: after OK, what the operator set.
    CSettingsChoice choice() const;
    // Writes the widgets' values into the INI file.
    void save();
    // What the first opening would do while the main window waits, done ahead on idle turns:
    // the polish under the style sheets, the native window and its backing store, and a first
    // paint (off screen, a widget a turn) that fills the style and glyph caches. Nothing is shown.
    void prepare();

    // Hides the dialog and keeps its native window (Qt 6's QDialog::done() closes the window, which
    // destroys it; see eventFilter).
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onAccepted();
    void on_serialPortButton_clicked();

private:
    void paintNextAhead();
    // Grows the antenna frame (and the dialog below it) to what the hosted panels ask for.
    void fitAntennaFrame();
    // A dialog larger than the screen it opens on gets its fields in a scroll area, with OK and
    // Cancel under it in view.
    void fitScreen();
    // Fields top to bottom and left to right, the antenna tabs lent by the window, then the buttons.
    void setReadingTabOrder();

    Ui::CSettingsDIalog *m_ui;
    QRect m_antennaFrameGeometry;
    QRect m_buttonBoxGeometry;
    QSize m_formSize;
    int m_modelNameLabelWidth;
    int m_relayBoxId = 0;
    QList<QPointer<QWidget>> m_paintAhead;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_fields = nullptr;
    bool m_ending = false;
};

// The one settings dialog, created by the main window.
extern CSettingsDIalog *g_settingsDialog;
