#include "mainwindow/cmainwindow.h"

#include "ui_cmainwindow.h"
#include "ui_csettingsdialog.h"

#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "app/logtext.h"
#include "app/messagehandler.h"
#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cantennalabeleditordialog.h"
#include "bandfollow/cbandfollowdialog.h"
#include "bandfollow/cbandfollowing.h"
#include "dialogs/cserialportselectiondialog.h"
#include "dialogs/csettingsdialog.h"
#include "mainwindow/cantennasettings.h"
#include "mainwindow/cdialogturns.h"
#include "mainwindow/chelpmenu.h"
#include "mainwindow/ckeyboardturning.h"
#include "mainwindow/cmapimagereplacement.h"
#include "mainwindow/cmemoryrecall.h"
#include "mainwindow/cportprompt.h"
#include "mainwindow/crotorselection.h"
#include "mainwindow/cwindowfit.h"
#include "mainwindow/cwindowsharing.h"
#include "mainwindow/cwindowkeys.h"
#include "mainwindow/cwindowshortcuts.h"
#include "mainwindow/cwindowtitle.h"
#include "widgets/cantennabutton.h"
#include "widgets/cfittedlabel.h"
#include "widgets/cledbutton.h"
#include "widgets/cmemorybutton.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWindow>

#include <functional>

// The controller in use, created by build() through the factory. Many slots below use it without a
// null check and so count on build() having run.
CVorlaneRemoteControl *g_device = nullptr;

namespace {
// The results 0, 1 and 2 also index the per-mode arrays of sizes, so their order must match those
// arrays. An unknown text gives -1: applySettings() then falls back to mode 0, while the settings
// dialog's handler leaves the mode as it is.
int interfaceModeFromText(const QString &text)
{
    if (text == QLatin1String("extended"))
        return 0;
    if (text == QLatin1String("mini"))
        return 1;
    if (text == QLatin1String("supermini"))
        return 2;
    return -1;
}

} // namespace

CMainWindow::CMainWindow(QWidget *parent)
    : CMainWindow([](const CSettingsRecord &config) { return CDeviceModelRegistry::inUse().build(config); }, parent)
{}

CMainWindow::CMainWindow(ControllerFactory createController, QWidget *parent)
    : QMainWindow(parent), m_widthBeforeProperties(-1), m_heightBeforeProperties(-1)
{
    build(createController);
}

CMainWindow::~CMainWindow()
{
    // A window that goes without finishRun (a test, a preview) keeps its size all the same.
    m_sizes->writeUnsaved();
    CSettingsRecord::removeDeferredWriter(this);
    CSettingsRecord::removeReadOnlyNotice(this);
    // The dialog is one of our children and goes with us: nobody may reach it afterwards.
    if (g_settingsDialog && g_settingsDialog->parent() == this)
        g_settingsDialog = nullptr;
    delete m_form;
    m_form = nullptr;
}

void CMainWindow::build(ControllerFactory createController)
{
    m_form = new Ui::CMainWindow;
    m_form->setupUi(this); // also sets the tab index to -1 and connects the on_* slots by name

    m_keys = new CWindowShortcuts(this);
    m_dialogTurns = new CDialogTurns([]() { return g_device && g_device->isBusy(); },
                                     [](const std::function<void()> &call) { g_device->whenIdle(call); }, this);
    setUpForm();

    createSizeStore();

    const CSettingsRecord record;
    m_sizes->load(record);

    g_device = createController(record);

    g_device->setRemoteControlWidget(m_form->remoteControlWidget);
    g_device->setAzimuthalWiget(m_form->azimuthalWidget);
    m_form->azimuthalWidget->setController(g_device);

    connect(g_device, &CVorlaneRemoteControl::onRelayBoxIdChanged, this, &CMainWindow::onRotorRelayBoxIdChanged);
    createLinkLine();
    connect(m_form->azimuthalWidget, &CVorlaneAzimuthalWidget::onCurrentAntennaChanged, this,
            &CMainWindow::onCurrentAntennaChanged);
    connect(g_device, &CVorlaneRemoteControl::onStopRotating, m_memory, &CMemoryRecall::handOver);
    connect(m_form->tabWidget, &QTabWidget::currentChanged, this, &CMainWindow::onTabChanged);

    createAntennaPanels();

    applySettings(record);

    // The port opens here, but the initial sweep waits for the first turn of the event loop,
    // when the window is on screen; later reopenings (settings, relay-box switch) do the same.
    g_device->setStartOnNextTurn(true);
    createPortPrompt(record);
    g_device->open(record.comPortName);

    createButtonShortcuts();
    createQuitAction();
    new CHelpMenu(this);

    createBandFollowing();
    applyBandFollow(record);
    m_sharing = new CWindowSharing(this, g_device, m_bandFollowing);
    m_sharing->apply(record);

    CWindowKeys::reachEveryWindow(this);
    m_form->azimuthalWidget->update();
}

// The form's own widgets, the memories and the keyboard's helpers, before the controller exists.
void CMainWindow::setUpForm()
{
    m_form->propertiesFrame->hide();
    m_form->propertiesButton->setText(QStringLiteral("+"));
    // The map keeps the button in its corner, clear of the first display's caption.
    m_form->azimuthalWidget->setCornerWidget(m_form->propertiesButton);
    m_form->hidePropertiesButton->setText(QStringLiteral("-"));
    m_memory = new CMemoryRecall({m_form->memoButton1, m_form->memoButton2, m_form->memoButton3, m_form->memoButton4,
                                  m_form->memoButton5, m_form->memoButton6, m_form->memoButton7, m_form->memoButton8,
                                  m_form->memoButton9, m_form->memoButton10, m_form->plus180Button},
                                 m_form->azimuthalWidget, this);
    m_form->plus180Button->setText(QStringLiteral("+180"));
    m_form->plus180Button->setLocked(true);
    createMemoryShortcuts();

    QApplication::setKeyboardInputInterval(30000);

    m_keyboardTurning = new CKeyboardTurning(m_form->azimuthalWidget, this);
    m_rotors = new CRotorSelection(m_form->azimuthalWidget, this);

    // The settings dialog is made right after the first frame (finishStartUp), or when asked for.

    setWindowIcon(QIcon(QStringLiteral(":images/Vorlane.png")));
}

void CMainWindow::createSizeStore()
{
    m_sizes = new CWindowSizeStore(SizeSaveQuietMs, this);
    // Before the first frame only the size show() applied waits, and finishStartUp writes it: a load
    // then need not cost a write.
    CSettingsRecord::setDeferredWriter(this, [this]() {
        if (m_startUpFinished)
            m_sizes->writeUnsaved();
    });
    // The size is saved from a thread of its own: the note goes through the window's queue.
    CSettingsRecord::setReadOnlyNotice(this, [this](const QString &path) {
        QMetaObject::invokeMethod(
            this, [this, path]() { m_linkLine->showSettingsNotSaved(path); }, Qt::QueuedConnection);
    });
}

void CMainWindow::createAntennaPanels()
{
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    for (int i = 0; i < antennas.size(); ++i) {
        auto *panel = new CVorlaneAntennaUI(g_device->rotorCount(), m_form->tabWidget);
        m_form->tabWidget->addTab(panel, QStringLiteral("Antenna ") + QString::number(i + 1));
        antennas.at(i)->setPanel(panel);
        g_device->attachAntennaPanel(panel);
    }
}

void CMainWindow::createBandFollowing()
{
    // Band following's line sits under the panel and shows only once something of it is set.
    m_bandFollowLine = new CFittedLabel(m_form->remoteFrame->parentWidget());
    m_bandFollowLine->setObjectName(QStringLiteral("bandFollowLine"));
    // Its text shrinks or is cut to the window's width, never widens the window.
    m_bandFollowLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_bandFollowLine->hide();
    if (auto *column = qobject_cast<QBoxLayout *>(m_form->remoteFrame->parentWidget()->layout()))
        column->insertWidget(column->indexOf(m_form->remoteFrame) + 1, m_bandFollowLine);
    m_bandFollowing = new CBandFollowing(g_device, m_bandFollowLine, this);
}

void CMainWindow::createLinkLine()
{
    m_linkLine = new CLinkLine(
        m_form->remoteControlWidget, [this]() { return linkLineText(); }, this);
    connect(g_device, &CVorlaneRemoteControl::linkStateChanged, this, [this]() {
        updateLinkLine();
        refreshWindowTitle();
    });
    connect(g_device, &CVorlaneRemoteControl::pressRefused, m_linkLine, &CLinkLine::showRefusal);
    // A press the box did not carry out is said on the same line for a moment.
    connect(g_device, &CVorlaneRemoteControl::pressNotConfirmed, m_linkLine, &CLinkLine::showRefusal);
    updateLinkLine();
}

void CMainWindow::createPortPrompt(const CSettingsRecord &record)
{
    m_portPrompt = new CPortPrompt(this);
    m_askForPort = record.comPortName.isEmpty();
    m_unreadableSettings = CPortPrompt::unreadableSettingsLine(record);
    connect(m_portPrompt, &CPortPrompt::portStored, this, [this](const QString &portName) {
        g_device->close();
        g_device->open(portName);
        refreshWindowTitle();
    });
    connect(g_device, &CVorlaneRemoteControl::linkStateChanged, m_portPrompt, [this]() {
        if (!g_device->portName().isEmpty())
            m_portPrompt->dismiss();
    });
}

CLinkLine::Link CMainWindow::linkLineText() const
{
    const CLinkProblem problem = g_device->linkProblem();
    if (problem.kind() == CLinkProblem::Kind::NoPort && !m_unreadableSettings.isEmpty())
        return {m_unreadableSettings, problem.command()};
    return {problem.text(), problem.command()};
}

void CMainWindow::updateLinkLine()
{
    m_linkLine->update();
}

void CMainWindow::createQuitAction()
{
    m_quitAction = new QAction(tr("&Quit"), this);
    m_quitAction->setObjectName(QStringLiteral("actionQuit"));
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    // On the window too, so that Ctrl+Q works for a model without a menu.
    addAction(m_quitAction);
    CWindowKeys::quitFromModalDialogs(this, m_quitAction);
    connect(m_quitAction, &QAction::triggered, this, [this]() { quitInOrder(); });
    if (m_form->menuFile) {
        // The menu shows every action's key; the dialogs' keys are shortcuts of the window.
        if (m_form->actionPreferences)
            m_form->actionPreferences->setText(m_form->actionPreferences->text() + QStringLiteral("\tCtrl+F5"));
        if (m_form->actionLabels)
            m_form->actionLabels->setText(m_form->actionLabels->text() + QStringLiteral("\tCtrl+F6"));
        m_form->menuFile->addSeparator();
        m_form->menuFile->addAction(m_quitAction);
    }
}

void CMainWindow::finishRun(bool windowSystemGone)
{
    if (m_finished)
        return;
    m_finished = true;
    qDebug("CMainWindow::finishRun() - fim: configuracao guardada, porta [%s] fechada",
           qPrintable(logEscaped(g_device ? g_device->portName() : QString())));
    if (m_interfaceMode >= 0)
        storeWindowSize(size());
    m_sizes->writeUnsaved();
    // Closing the port clears its exclusive mode and removes its lock file.
    if (g_device && windowSystemGone) {
        disconnect(g_device, nullptr, this, nullptr);
        g_device->link().close();
    } else if (g_device) {
        g_device->close();
    }
}

void CMainWindow::quitInOrder()
{
    finishRun();
    // Every event loop ends, a modal dialog's too.
    QCoreApplication::exit(0);
}

void CMainWindow::closeEvent(QCloseEvent *e)
{
    finishRun();
    QMainWindow::closeEvent(e);
}

void CMainWindow::applyBandFollow(const CSettingsRecord &record)
{
    if (!m_bandFollowing)
        return;
    QStringList names;
    for (const CVorlaneAntenna *antenna : g_device->antennas())
        names << antenna->name();
    m_bandFollowing->apply(record.bandFollow, names);
    if (m_pauseBandFollowAction)
        m_pauseBandFollowAction->setText(record.bandFollow.enabled ? tr("&Pause band following")
                                                                   : tr("&Resume band following"));
}

// Without the dialog: the group's `enabled` flips, is saved at once and takes effect at once.
void CMainWindow::onToggleBandFollowing()
{
    CSettingsRecord record;
    record.bandFollow.enabled = !record.bandFollow.enabled;
    if (!record.save())
        qCDebug(importantLog, "CMainWindow - [BandFollow] enabled=%s nao gravado no arquivo",
                record.bandFollow.enabled ? "true" : "false");
    qDebug("CMainWindow - Seguimento de banda %s", record.bandFollow.enabled ? "retomado" : "pausado");
    applyBandFollow(record);
    // An open dialog shows it, so that its OK does not undo it.
    if (m_bandFollowDialog)
        m_bandFollowDialog->showEnabled(record.bandFollow.enabled);
}

void CMainWindow::createMemoryShortcuts()
{
    for (int n = 0; n < 10; ++n) {
        CMemoryButton *button = m_memory->buttons().at(n);
        connect(button, &QAbstractButton::clicked, this, &CMainWindow::onMemoryButtonClicked);
        connect(button, &CMemoryButton::onMemoryValueChanged, this, &CMainWindow::onMemoryValueChanged);
    }
    m_keys->createMemoryKeys(m_memory->buttons());
    const QVector<QShortcut *> keys = m_keys->memoryKeys();
    CWindowShortcuts::connectEach(keys.mid(0, 10), this, &CMainWindow::onMemoryButtonShortcutTrigered);
    connect(keys.last(), &QShortcut::activated, this, &CMainWindow::on_plus180Button_clicked);
    connect(m_keys->rotorToggle(), &QShortcut::activated, this, &CMainWindow::toggleRotor);
}

void CMainWindow::createButtonShortcuts()
{
    createPanelKeys();

    for (CVorlaneAntenna *antenna : g_device->antennas())
        connect(antenna, &CVorlaneAntenna::onRotationDone, this, &CMainWindow::onAntennaRotationDone);

    setTabOrders();

    for (CVorlaneAntenna *antenna : g_device->antennas())
        antenna->refreshPanel();

    createDialogKeys();
    createBandFollowKeys();
    createRadioKeys();
}

void CMainWindow::createPanelKeys()
{
    m_keys->createPanelKeys(g_device->remoteControlWidget());
    CWindowShortcuts::connectEach(m_keys->antennaKeys(), this, &CMainWindow::onAtennaButtonShortcutTrigered);
    CWindowShortcuts::connectEach(m_keys->txKeys(), this, &CMainWindow::onAtennaTXButtonShortcutTrigered);
}

void CMainWindow::createDialogKeys()
{
    if (g_device->hasSettingsDialog()) {
        auto *settings =
            new QShortcut(QKeySequence(QStringLiteral("Ctrl+F5")), this, nullptr, nullptr, Qt::WindowShortcut);
        connect(settings, &QShortcut::activated, this, &CMainWindow::onShowSettingsDialog);
        if (g_device->hasLabelEditor()) {
            auto *labels =
                new QShortcut(QKeySequence(QStringLiteral("Ctrl+F6")), this, nullptr, nullptr, Qt::WindowShortcut);
            connect(labels, &QShortcut::activated, this, &CMainWindow::onShowAntennaLabelEditorDialog);
        } else {
            delete m_form->actionLabels;
            m_form->actionLabels = nullptr;
        }
    } else {
        delete m_form->menuBar;
        m_form->menuBar = nullptr;
        m_form->menuFile = nullptr;
    }

    connect(m_form->actionPreferences, &QAction::triggered, this, &CMainWindow::onPreferenceMenuTriggered);
    if (m_form->actionLabels)
        connect(m_form->actionLabels, &QAction::triggered, this, &CMainWindow::onEditLabelsMenuTriggered);
}

void CMainWindow::createBandFollowKeys()
{
    // Bands are followed per radio: a box without radios has nothing to follow. Sharing speaks the
    // switch boxes' protocol, so it comes with them.
    if (g_device->radioCount() > 0) {
        connect(m_form->actionBandFollow, &QAction::triggered, this, &CMainWindow::onShowBandFollowDialog);
        m_pauseBandFollowAction = new QAction(this);
        m_pauseBandFollowAction->setObjectName(QStringLiteral("actionPauseBandFollow"));
        m_pauseBandFollowAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F8")));
        m_pauseBandFollowAction->setShortcutContext(Qt::WindowShortcut);
        // On the window too, so that the key works for a model without a menu.
        addAction(m_pauseBandFollowAction);
        if (m_form->menuFile)
            m_form->menuFile->insertAction(m_form->actionBandFollow, m_pauseBandFollowAction);
        connect(m_pauseBandFollowAction, &QAction::triggered, this, &CMainWindow::onToggleBandFollowing);
        if (m_form->menuFile) {
            // Above band following and its pause entry; band following stays the last entry before Quit.
            auto *sharing = new QAction(tr("Sharing…"), m_form->menuFile);
            sharing->setObjectName(QStringLiteral("actionSharing"));
            m_form->menuFile->insertAction(m_pauseBandFollowAction, sharing);
            connect(sharing, &QAction::triggered, this, [this]() { m_sharing->showDialog(); });
        }
    } else {
        delete m_form->actionBandFollow;
        m_form->actionBandFollow = nullptr;
    }
}

void CMainWindow::createRadioKeys()
{
    m_keys->createRadioKeys(g_device);
    CWindowShortcuts::connectEach(m_keys->radioKeys(), this, &CMainWindow::onRadioButtonShortcutTrigered);
    g_device->afterShortcutsCreated();
}

void CMainWindow::setTabOrders()
{
    for (int i = 0; i + 1 < m_memory->buttons().size(); ++i)
        setTabOrder(m_memory->buttons().at(i), m_memory->buttons().at(i + 1));

    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    const QList<CAntennaButton *> antennaButtons = panel->antennaButtons();
    const QList<CLedButton *> txButtons = panel->txButtons();
    if (!antennaButtons.isEmpty())
        setTabOrder(m_form->plus180Button, antennaButtons.first());
    for (int i = 0; i < antennaButtons.size(); ++i) {
        QWidget *last = antennaButtons.at(i);
        if (i < txButtons.size()) {
            setTabOrder(last, txButtons.at(i));
            last = txButtons.at(i);
        }
        if (i + 1 < antennaButtons.size())
            setTabOrder(last, antennaButtons.at(i + 1));
    }
    m_form->propertiesButton->setFocusPolicy(Qt::NoFocus);
}

void CMainWindow::applySettings(const CSettingsRecord &record)
{
    qDebug("00000000000000000000000000000000000000000000000000000000000");

    CAntennaSettings::applyLooks(record);
    CAntennaSettings::applyHeadings(record);

    CAntennaSettings::applyNames(record, m_form->tabWidget);

    for (int k = 0; k < 10; ++k)
        m_memory->buttons().at(k)->setText(record.memories[k]);

    if (CVorlaneAzimuthalWidget *controllerMap = g_device->azimuthalWidget())
        controllerMap->update();

    const int mode = interfaceModeFromText(record.interfaceMode);
    applyInterfaceMode(mode < 0 ? 0 : mode);

    m_form->azimuthalWidget->updateDisplayStates(true, true);

    g_device->setRelayBoxId(record.relayBoxId);
    g_device->setRelayBoxName(record.relayBoxName);
    g_device->setLabel(record.label);

    updateWindowTitle(record.relayBoxName, record.relayBoxId);
}

void CMainWindow::applyInterfaceMode(int mode)
{
    // The size kept in memory is the mode's being left.
    m_sizes->writeUnsaved();
    m_interfaceMode = mode;
    if (g_device->allowsInterfaceModes()) {
        m_form->remoteFrame->setMaximumHeight(90);
    } else {
        m_interfaceMode = 1;
        m_form->remoteFrame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    const bool hasRotors = g_device->rotorCount() > 0;
    const QSize stored = m_sizes->size(m_interfaceMode);
    switch (m_interfaceMode) {
    case 0:
        m_form->azimuthalWidget->setDisplayMode(1);
        m_form->propertiesButton->setVisible(g_device->hasAntennaProperties());
        m_form->azimuthalWidget->show();
        m_form->memoryButtonsFrame->setVisible(hasRotors);
        break;
    case 1:
        m_form->azimuthalWidget->setDisplayMode(0);
        m_form->propertiesButton->hide();
        m_form->azimuthalWidget->hide();
        m_form->memoryButtonsFrame->setVisible(hasRotors);
        break;
    case 2:
        m_form->azimuthalWidget->setDisplayMode(0);
        m_form->propertiesButton->hide();
        m_form->memoryButtonsFrame->hide();
        break;
    default:
        g_device->afterInterfaceMode(m_interfaceMode);
        return;
    }

    g_device->beforeInterfaceMode(m_interfaceMode);
    update();
    const QSize size = m_sizes->isStored(m_interfaceMode) ? stored : legibleWindowSize(appliedWindowSize(stored));
    resize(appliedWindowSize(size));
    m_form->azimuthalWidget->update();
    g_device->afterInterfaceMode(m_interfaceMode);
}

void CMainWindow::updateWindowTitle(const QString &name, int id)
{
    m_titleName = name;
    m_titleId = id;
    refreshWindowTitle();
}

void CMainWindow::refreshWindowTitle()
{
    setWindowTitle(CWindowTitle::text(g_device, m_titleName, m_titleId));
}

QSize CMainWindow::boundedWindowSize(const QSize &stored, const QSize &available)
{
    return CWindowFit::bounded(stored, available, MinimumWindowSize);
}

QSize CMainWindow::appliedWindowSize(const QSize &stored) const
{
    return CWindowFit::applied(this, stored, MinimumWindowSize);
}

QSize CMainWindow::legibleWindowSize(const QSize &from)
{
    return CWindowFit::legible(this, g_device, from);
}

void CMainWindow::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    if (!m_form)
        return;
    storeWindowSize(e->size());
}

void CMainWindow::storeWindowSize(const QSize &size)
{
    if (m_interfaceMode < 0 || m_interfaceMode >= CWindowSizeStore::ModeCount)
        return;
    const QSize stored = m_sizes->size(m_interfaceMode);
    // A stored size that did not fit the screen was applied bounded; that is not the operator's
    // choice, so the stored value stays until the operator resizes the window.
    if (size != stored && size == appliedWindowSize(stored))
        return;
    m_sizes->keep(m_interfaceMode, size);
    // The resize of show() comes before the first frame: finishStartUp writes it.
    if (m_startUpFinished)
        m_sizes->writeWhenQuiet();
}

// Only the first show schedules the rest of the start-up; a window hidden and shown again does not
// repeat it. The expose event and the one-second timer both lead to finishStartUp(), and whichever
// comes first does the work.
void CMainWindow::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (m_startUpScheduled)
        return;
    m_startUpScheduled = true;
    // The window system's first expose is painted at once; the next turn of the loop comes after it.
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    // A window that is never exposed (started minimised, a platform without exposes) finishes all the same.
    QTimer::singleShot(1000, this, &CMainWindow::finishStartUp);
}

bool CMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *window = windowHandle();
    if (window && watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        QTimer::singleShot(0, this, &CMainWindow::finishStartUp);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainWindow::finishStartUp()
{
    if (m_startUpFinished)
        return;
    m_startUpFinished = true;
    if (QWindow *window = windowHandle())
        window->removeEventFilter(this);
    m_sizes->writeUnsaved();
    settingsDialog();
    if (m_askForPort && g_device->portName().isEmpty())
        m_portPrompt->ask();
    // On a turn of its own: the move is as costly as making the dialog.
    QTimer::singleShot(0, this, &CMainWindow::lendTabsToSettings);
}

QVector<CMemoryButton *> CMainWindow::memoryButtons() const
{
    return m_memory->buttons();
}

CMemoryButton *CMainWindow::recallButton() const
{
    return m_memory->recallButton();
}

CMemoryButton *CMainWindow::queuedRecallButton() const
{
    return m_memory->queuedRecallButton();
}

// Makes the dialog at first use and then keeps it for the window's life, so an early request and
// finishStartUp() share one dialog. The window is its parent and the destructor clears the global
// pointer.
CSettingsDIalog *CMainWindow::settingsDialog()
{
    if (!g_settingsDialog)
        g_settingsDialog = new CSettingsDIalog(this);
    return g_settingsDialog;
}

// Opening widens the window by the panel's 350 pixels, so 800 becomes 1150, and closing goes back
// to the remembered 800. Calls that change nothing return early; otherwise a second opening would
// remember 1150 as the width to go back to. The tabs are fetched first, since the settings dialog
// may be holding them.
void CMainWindow::setPropertiesPanelVisible(bool visible)
{
    QFrame *frame = m_form->propertiesFrame;
    // isHidden rather than isVisible: the answer must not depend on the window being shown.
    if (visible) {
        if (!frame->isHidden())
            return;
        moveTabWidgetTo(m_form->tabWidgetFrame);
        m_widthBeforeProperties = width();
        m_heightBeforeProperties = height();
        resize(width() + 350, height());
        frame->setMinimumWidth(350);
        frame->show();
    } else {
        if (frame->isHidden())
            return;
        frame->setMinimumWidth(0);
        frame->hide();
        resize(m_widthBeforeProperties, m_heightBeforeProperties);
    }
}

// ---- memories and "+180"

void CMainWindow::applyMemoryButton(CMemoryButton *button, bool useValue, double value)
{
    m_memory->apply(button, useValue, value);
}

void CMainWindow::onMemoryButtonClicked(bool b)
{
    Q_UNUSED(b)
    if (auto *button = qobject_cast<CMemoryButton *>(sender()))
        applyMemoryButton(button, false, 0);
}

void CMainWindow::onMemoryButtonShortcutTrigered()
{
    auto *shortcut = qobject_cast<QShortcut *>(sender());
    const int k = shortcut ? m_keys->memoryKeys().indexOf(shortcut) : -1;
    if (k < 0 || k >= m_memory->buttons().size())
        return;
    applyMemoryButton(m_memory->buttons().at(k), false, 0);
}

void CMainWindow::on_plus180Button_clicked()
{
    m_memory->plus180();
}

void CMainWindow::onMemoryValueChanged(int value)
{
    m_memory->storeValue(qobject_cast<CMemoryButton *>(sender()), value);
}

void CMainWindow::onAntennaRotationDone()
{
    m_memory->releaseOtherHighlights(nullptr);
}

// ---- keyboard turning

void CMainWindow::keyPressEvent(QKeyEvent *e)
{
    m_keyboardTurning->keyPress(e->key());
}

void CMainWindow::keyReleaseEvent(QKeyEvent *e)
{
    m_keyboardTurning->keyRelease(e->key());
}

void CMainWindow::onAntennaDirectionTimer()
{
    m_keyboardTurning->stopAfterRelease();
}

void CMainWindow::changeCurrentAntennaDirection(int direction)
{
    m_keyboardTurning->changeDirection(direction);
}

// ---- tabs, map and rotors

void CMainWindow::onCurrentAntennaChanged(CVorlaneAntenna *antenna)
{
    if (!antenna)
        return;
    // The tab only follows the map here. With its signals on, the change would reach
    // onTabChanged(), which could toggle the rotor as if the operator had picked the tab.
    const QSignalBlocker blocker(m_form->tabWidget);
    m_form->tabWidget->setCurrentIndex(antenna->index());
}

void CMainWindow::onTabChanged(int index)
{
    m_rotors->selectForTab(index);
}

void CMainWindow::toggleRotor()
{
    m_rotors->toggle();
}

// ---- switch-panel shortcuts

void CMainWindow::onAtennaButtonShortcutTrigered()
{
    m_keys->pressAntenna(qobject_cast<QShortcut *>(sender()), g_device->remoteControlWidget());
}

void CMainWindow::onAtennaTXButtonShortcutTrigered()
{
    m_keys->pressTx(qobject_cast<QShortcut *>(sender()), g_device->remoteControlWidget());
}

void CMainWindow::onRadioButtonShortcutTrigered()
{
    auto *shortcut = qobject_cast<QShortcut *>(sender());
    const int k = shortcut ? m_keys->radioKeys().indexOf(shortcut) : -1;
    if (k < 0)
        return;
    g_device->pressRadio(k);
}

// ---- properties panel and zoom

void CMainWindow::on_propertiesButton_clicked()
{
    setPropertiesPanelVisible(true);
}

void CMainWindow::on_hidePropertiesButton_clicked()
{
    setPropertiesPanelVisible(false);
}

void CMainWindow::on_zoomInButton_clicked()
{
    CVorlaneAzimuthalWidget *map = m_form->azimuthalWidget;
    map->setImageScale(map->imageScale() + 0.2);
    map->update();
}

void CMainWindow::on_zoomInButton_2_clicked()
{
    CVorlaneAzimuthalWidget *map = m_form->azimuthalWidget;
    map->setImageScale(map->imageScale() - 0.2);
    map->update();
}

// ---- dialogs, map image and relay-box switch

void CMainWindow::on_pushButton_clicked()
{
    if (!m_dialogTurns->take([this]() { on_pushButton_clicked(); }))
        return;
    const auto done = qScopeGuard([this]() { m_dialogTurns->end(); });
    CMapImageReplacement::askAndReplace(this, m_form->azimuthalWidget);
}

// There is one set of antenna tabs, shared by the properties panel and the settings dialog, and
// whichever shows them takes them over. A frame without a layout gets them sized to its contents
// once.
void CMainWindow::moveTabWidgetTo(QWidget *frame)
{
    QTabWidget *tabs = m_form->tabWidget;
    // A move re-polishes every widget of the panels under the other style sheets, the costliest
    // step of opening the dialog: the tabs stay where they are until the other place shows them.
    if (tabs->parentWidget() == frame)
        return;
    tabs->setParent(frame);
    if (QLayout *layout = frame->layout())
        layout->addWidget(tabs);
    else
        tabs->setGeometry(frame->contentsRect());
    // Qt hides a widget when its parent changes, so the tabs must be shown again.
    tabs->show();
}

void CMainWindow::onShowSettingsDialog()
{
    CSettingsDIalog *dialog = settingsDialog();
    if (!m_dialogTurns->take([this]() { onShowSettingsDialog(); }))
        return;
    const auto done = qScopeGuard([this]() { m_dialogTurns->end(); });
    setPropertiesPanelVisible(false);

    moveTabWidgetTo(dialog->ui()->antennaUIFrame);

    dialog->showModel(g_device->modelName(), g_device->hasRelayBoxId());

    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    CAntennaSettings::setTurnToConfirmMode(antennas, 1);

    dialog->loadSettings();
    if (dialog->exec() == QDialog::Accepted)
        applySettingsChoice(dialog->choice());

    // The tabs stay in the dialog: the properties panel, hidden now, takes them back when shown.
    CAntennaSettings::setTurnToConfirmMode(antennas, 0);
}

void CMainWindow::applySettingsChoice(const CSettingsChoice &chosen)
{
    const int mode = interfaceModeFromText(chosen.interfaceMode);
    if (mode >= 0)
        applyInterfaceMode(mode);
    updateWindowTitle(chosen.relayBoxName, chosen.relayBoxId);
    if (g_device->laysOutPanel()) {
        CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
        g_device->layoutPanel(panel->width(), panel->height());
    }
    g_device->setLabel(chosen.label);
    update();
    // A new port name takes effect at once: the link, and any retries, move to it.
    if (chosen.comPortName != g_device->portName()) {
        g_device->close();
        g_device->open(chosen.comPortName);
    }
}

void CMainWindow::lendTabsToSettings()
{
    if (g_settingsDialog && m_form->propertiesFrame->isHidden() && !m_dialogTurns->isOpen()) {
        moveTabWidgetTo(g_settingsDialog->ui()->antennaUIFrame);
        // Again on a turn of its own, with the tabs in place: the first opening costs no more than the next.
        QTimer::singleShot(0, g_settingsDialog, &CSettingsDIalog::prepare);
    }
}

void CMainWindow::onPreferenceMenuTriggered(bool c)
{
    Q_UNUSED(c)
    onShowSettingsDialog();
}

void CMainWindow::onShowAntennaLabelEditorDialog()
{
    if (!m_dialogTurns->take([this]() { onShowAntennaLabelEditorDialog(); }))
        return;
    const auto done = qScopeGuard([this]() { m_dialogTurns->end(); });
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    CAntennaLabelEditorDialog dialog(panel->antennaButtons(), panel->radioButtons(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    CAntennaSettings::applyEditedLabels(dialog.antennaButtons(), dialog.radioButtons(), panel);
    if (g_device->laysOutPanel())
        g_device->layoutPanel(panel->width(), panel->height());
}

void CMainWindow::onEditLabelsMenuTriggered(bool c)
{
    Q_UNUSED(c)
    onShowAntennaLabelEditorDialog();
}

// Not modal: the station goes on while rigs are tested. A second request raises the open dialog.
void CMainWindow::onShowBandFollowDialog()
{
    // The dialog is deleted when it closes, so the next request makes a new one and loads the
    // stored values. If it is still open it is only raised, without loading, and what the operator
    // has typed stays.
    if (!m_bandFollowDialog) {
        m_bandFollowDialog = new CBandFollowDialog(this);
        m_bandFollowDialog->setAttribute(Qt::WA_DeleteOnClose);
        m_bandFollowDialog->loadSettings();
        // OK has saved the group: following, the rigs and the lock take it at once.
        connect(m_bandFollowDialog, &QDialog::accepted, this, [this]() { applyBandFollow(CSettingsRecord()); });
    }
    m_bandFollowDialog->show();
    m_bandFollowDialog->raise();
    m_bandFollowDialog->activateWindow();
}

void CMainWindow::onRotorRelayBoxIdChanged(int currentValue, int newValue)
{
    // The box keeps reporting its number on every pass while the file cannot take it: a swap that
    // failed waits for another number or for the file to take a save again.
    if (currentValue == m_failedSwap.currentValue && newValue == m_failedSwap.newValue &&
        CSettingsRecord::savesWritten() == m_failedSwap.savesWritten)
        return;
    qDebug("CMainWindow::onRotorRelayBoxIdChanged() - O atual valor [%d] mudou para [%d]", currentValue, newValue);

    // The box left keeps the window's size as it is now.
    m_sizes->writeUnsaved();
    // Open dialogs keep what the operator typed for the box that was there, and then show the new one's.
    const bool bandFollowOpen = m_bandFollowDialog && m_bandFollowDialog->isVisible();
    if (g_settingsDialog && g_settingsDialog->isVisible())
        g_settingsDialog->save();
    if (bandFollowOpen)
        m_bandFollowDialog->save();
    const bool replaced = switchRelayBoxProfile(currentValue, newValue);

    const CSettingsRecord record;
    if (record.relayBoxId == newValue) {
        m_failedSwap = FailedSwap();
    } else {
        m_failedSwap = {currentValue, newValue, CSettingsRecord::savesWritten()};
        qCDebug(importantLog,
                "CMainWindow::onRotorRelayBoxIdChanged() - the settings of box %d are not in place: tried again "
                "when the box reports another number or a save has worked",
                newValue);
        // Nothing changed: the link and the window stay as they are.
        if (!replaced)
            return;
    }
    g_device->close();
    g_device->applyRotorIds(record);
    applySettings(record);
    for (CVorlaneAntenna *antenna : g_device->antennas())
        antenna->refreshPanel();
    m_form->azimuthalWidget->update();
    g_device->open(record.comPortName);
    // The box's profile brings its own rigs and table.
    applyBandFollow(record);
    if (bandFollowOpen && m_bandFollowDialog)
        m_bandFollowDialog->loadSettings();

    if (g_settingsDialog && g_settingsDialog->isVisible())
        g_settingsDialog->loadSettings();
}
