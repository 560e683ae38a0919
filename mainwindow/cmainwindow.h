#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>

#include "mainwindow/clinkline.h"
#include "mainwindow/cwindowshortcuts.h"
#include "mainwindow/cwindowsizestore.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QShowEvent;
class QShortcut;
class CBandFollowing;
class CBandFollowDialog;
class CDialogTurns;
class CWindowSharing;
class CMemoryButton;
class CMemoryRecall;
class CKeyboardTurning;
class CRotorSelection;
class CPortPrompt;
class CSettingsDIalog;
struct CSettingsChoice;
class CSettingsRecord;
class CVorlaneAntenna;
class CVorlaneRemoteControl;

namespace Ui {
class CMainWindow;
}

// The application's only window: builds the form, creates the device controller and the antenna
// panels, wires everything together, applies the configuration and opens the serial port.
class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    void applySettings(const CSettingsRecord &record);
    // 0 = extended, 1 = mini, 2 = supermini; a controller without interface modes always gets 1.
    void applyInterfaceMode(int mode);
    void updateWindowTitle(const QString &name, int id);
    void setPropertiesPanelVisible(bool visible);

    // The end of every run (closing the window, File > Quit, a signal, main() returning): the
    // window's size saved, the link closed (the port's lock file removed). Runs once. Without a
    // window system (an exit() after the X connection broke) no widget may be touched: only the
    // link is closed then, not the controller with its panel.
    void finishRun(bool windowSystemGone = false);
    // finishRun, then the event loops (a dialog's too) end and the program exits with 0.
    void quitInOrder();
    // The line over the panel: why the link is down, or a refused press; hidden while all is well.
    QLabel *linkLine() const { return m_linkLine->line(); }
    // Beside the line, the command it asks the operator to run, selectable whole; hidden without one.
    QLineEdit *linkCommand() const { return m_linkLine->command(); }
    // Asks for a port when none is stored (the first start).
    CPortPrompt *portPrompt() const { return m_portPrompt; }
    QAction *quitAction() const { return m_quitAction; }
    // How long a refused press is shown emphasised.
    static constexpr int RefusalShownMs = CLinkLine::RefusalShownMs;
    // The note that the INI file is read-only and nothing is saved; null until a save was refused.
    QLabel *settingsNote() const { return m_linkLine->settingsNote(); }
    static constexpr int SettingsNoteShownMs = CLinkLine::SettingsNoteShownMs;

    // How long the window's size must stay the same before it is written: a drag resizes many
    // times a second, and every write syncs the file to disk.
    static constexpr int SizeSaveQuietMs = 300;

    // Smallest window size applied from the record, whatever is stored.
    static constexpr QSize MinimumWindowSize{200, 100};
    // A stored window size as applied: within the minimum and the available screen area.
    static QSize boundedWindowSize(const QSize &stored, const QSize &available);

    // 0 = stop, 1 = counter-clockwise, 2 = clockwise.
    void changeCurrentAntennaDirection(int direction);
    void applyMemoryButton(CMemoryButton *button, bool useValue, double value);

    Ui::CMainWindow *form() const { return m_form; }
    int interfaceMode() const { return m_interfaceMode; }
    QVector<CMemoryButton *> memoryButtons() const;
    CMemoryButton *recallButton() const;
    CMemoryButton *queuedRecallButton() const;
    QVector<QShortcut *> memoryShortcuts() const { return m_keys->memoryKeys(); }
    QVector<QShortcut *> antennaShortcuts() const { return m_keys->antennaKeys(); }
    QVector<QShortcut *> txShortcuts() const { return m_keys->txKeys(); }
    QVector<QShortcut *> radioShortcuts() const { return m_keys->radioKeys(); }
    QShortcut *rotorToggleShortcut() const { return m_keys->rotorToggle(); }
    CBandFollowing *bandFollowing() const { return m_bandFollowing; }
    QLabel *bandFollowLine() const { return m_bandFollowLine; }
    // File menu, Ctrl+F8: pauses or resumes band following (the group's `enabled`); none without radios.
    QAction *pauseBandFollowAction() const { return m_pauseBandFollowAction; }
    // The one settings dialog (g_settingsDialog), made at the latest right after the first frame.
    CSettingsDIalog *settingsDialog();
    // True once the window's first frame is on screen and the start-up work it did not need is done.
    bool startUpFinished() const { return m_startUpFinished; }

protected:
    using ControllerFactory = std::function<CVorlaneRemoteControl *(const CSettingsRecord &config)>;
    // Builds the window around another device model; the public constructor uses the switch box.
    CMainWindow(ControllerFactory createController, QWidget *parent);

    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onAntennaDirectionTimer();
    void on_zoomInButton_clicked();
    void on_zoomInButton_2_clicked();
    void onTabChanged(int index);
    void onCurrentAntennaChanged(CVorlaneAntenna *antenna);
    void on_propertiesButton_clicked();
    void on_hidePropertiesButton_clicked();
    void onMemoryButtonShortcutTrigered();
    void onMemoryButtonClicked(bool b);
    void onMemoryValueChanged(int value);
    void on_plus180Button_clicked();
    void onAtennaButtonShortcutTrigered();
    void onAtennaTXButtonShortcutTrigered();
    void onAntennaRotationDone();
    void onShowSettingsDialog();
    void onShowAntennaLabelEditorDialog();
    void toggleRotor();
    void onRadioButtonShortcutTrigered();
    void on_pushButton_clicked();
    void onRotorRelayBoxIdChanged(int currentValue, int newValue);
    void onPreferenceMenuTriggered(bool c);
    void onEditLabelsMenuTriggered(bool c);
    void onShowBandFollowDialog();
    void onToggleBandFollowing();

private:
    void build(ControllerFactory createController);
    void createMemoryShortcuts();
    void createButtonShortcuts();
    void createPanelKeys();
    // Ctrl+F5 and Ctrl+F6 for the dialogs; the menu bar goes for a model without a settings dialog.
    void createDialogKeys();
    // Band following's and sharing's menu entries and Ctrl+F8, for a box with radios.
    void createBandFollowKeys();
    void createRadioKeys();
    void setTabOrders();
    // The antenna tabs live in the settings dialog while the properties panel is hidden, and are
    // moved only when the other place is about to show them.
    void moveTabWidgetTo(QWidget *frame);
    void lendTabsToSettings();
    // What OK in the settings dialog set (and saved): the mode, the title, the label and the port.
    void applySettingsChoice(const CSettingsChoice &chosen);
    QSize appliedWindowSize(const QSize &stored) const;
    // The narrowest width from `from` up (within the screen) at which every caption and button
    // text of the panel reads whole at its own size; for a first start without a stored size.
    QSize legibleWindowSize(const QSize &from);
    // Band following from the record's [BandFollow] group, with the antennas' names for its log line.
    void applyBandFollow(const CSettingsRecord &record);
    void setUpForm();
    void createSizeStore();
    void createAntennaPanels();
    // Band following's line under the panel, and what runs it.
    void createBandFollowing();
    void createLinkLine();
    void updateLinkLine();
    CLinkLine::Link linkLineText() const;
    // A start without a stored port (or with settings that could not be read) opens none and asks.
    void createPortPrompt(const CSettingsRecord &record);
    void refreshWindowTitle();
    void createQuitAction();
    // Keeps the size as the current mode's; it is written once resizing has been quiet a while.
    void storeWindowSize(const QSize &size);
    // Runs once, right after the first frame: what the window on screen does not need at once.
    void finishStartUp();

    // Window sizes per interface mode: written once the first frame is out and resizing has been
    // quiet for SizeSaveQuietMs, and before anything else reads or writes the file.
    CWindowSizeStore *m_sizes = nullptr;
    bool m_startUpFinished = false;
    bool m_startUpScheduled = false;
    CKeyboardTurning *m_keyboardTurning = nullptr;
    CRotorSelection *m_rotors = nullptr;
    // No mode is applied before applyInterfaceMode runs, so early resizes save nothing.
    int m_interfaceMode = -1;
    CMemoryRecall *m_memory = nullptr;
    CWindowShortcuts *m_keys = nullptr;
    QPointer<CBandFollowDialog> m_bandFollowDialog;
    CWindowSharing *m_sharing = nullptr;
    int m_widthBeforeProperties;
    int m_heightBeforeProperties;
    Ui::CMainWindow *m_form = nullptr;
    CBandFollowing *m_bandFollowing = nullptr;
    QLabel *m_bandFollowLine = nullptr;
    CDialogTurns *m_dialogTurns = nullptr;
    // The last relay-box swap that did not leave the INI file with the box's number: the number
    // the box reported and how many saves had worked by then.
    struct FailedSwap
    {
        int currentValue = -1;
        int newValue = -1;
        quint64 savesWritten = 0;
    } m_failedSwap;
    CLinkLine *m_linkLine = nullptr;
    CPortPrompt *m_portPrompt = nullptr;
    bool m_askForPort = false;
    QString m_unreadableSettings;
    QAction *m_quitAction = nullptr;
    QAction *m_pauseBandFollowAction = nullptr;
    QString m_titleName;
    int m_titleId = 0;
    bool m_finished = false;
};

// The device controller created by the main window; it lives for the whole run.
extern CVorlaneRemoteControl *g_device;
