#include "dialogs/csettingsdialog.h"

#include "ui_csettingsdialog.h"

#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cscreenfit.h"
#include "dialogs/cserialportselectiondialog.h"
#include "dialogs/ctaborder.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

CSettingsDIalog *g_settingsDialog = nullptr;

CSettingsDIalog::CSettingsDIalog(QWidget *parent) : QDialog(parent), m_ui(new Ui::CSettingsDIalog)
{
    m_ui->setupUi(this);
    for (QLineEdit *edit : {m_ui->labelLineEdit, m_ui->serialPortLineEdit, m_ui->stackNameLineEdit})
        edit->setMaxLength(CSettingsRecord::TextLimit);
    connect(this, &QDialog::accepted, this, &CSettingsDIalog::onAccepted);
    // The antenna panels the main window lends the dialog fill the frame.
    auto *host = new QVBoxLayout(m_ui->antennaUIFrame);
    host->setContentsMargins(0, 0, 0, 0);
    m_antennaFrameGeometry = m_ui->antennaUIFrame->geometry();
    m_buttonBoxGeometry = m_ui->buttonBox->geometry();
    m_formSize = size();
    m_modelNameLabelWidth = m_ui->modelNameLabel->width();
}

void CSettingsDIalog::showEvent(QShowEvent *event)
{
    // "<model> name:" may use the width of the name field while there is no identity beside it.
    QRect nameLabel = m_ui->modelNameLabel->geometry();
    nameLabel.setWidth(m_ui->modelIdLabel->isHidden() ? m_ui->stackNameLineEdit->width() : m_modelNameLabelWidth);
    m_ui->modelNameLabel->setGeometry(nameLabel);
    fitAntennaFrame();
    fitScreen();
    setReadingTabOrder();
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    QDialog::showEvent(event);
}

void CSettingsDIalog::done(int result)
{
    m_ending = true;
    const auto ended = qScopeGuard([this]() { m_ending = false; });
    QDialog::done(result);
}

bool CSettingsDIalog::eventFilter(QObject *watched, QEvent *event)
{
    // The close that Qt 6's done() sends the native window would destroy it, and every opening would
    // build it and its backing store again (see closeEvent). Hidden, as Qt 5's done() does.
    if (m_ending && watched == windowHandle() && event->type() == QEvent::Close) {
        hide();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CSettingsDIalog::setReadingTabOrder()
{
    QList<QWidget *> order{m_ui->serialPortLineEdit,    m_ui->serialPortButton,  m_ui->stackNameLineEdit,
                           m_ui->labelLineEdit,         m_ui->extendedUIRadioButton, m_ui->miniUiRadioButton,
                           m_ui->superMiniUIRadioButton};
    if (auto *tabs = m_ui->antennaUIFrame->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly))
        order << tabs;
    order << CTabOrder::buttonsOf(m_ui->buttonBox);
    CTabOrder::chain(order);
}

void CSettingsDIalog::fitScreen()
{
    const QRect area = CScreenFit::room(this);
    const QSize whole = size();
    if (area.isEmpty() || (!m_scroll && whole.width() <= area.width() && whole.height() <= area.height()))
        return;
    const QRect buttons = m_ui->buttonBox->geometry();
    if (!m_scroll) {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("fieldsScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#fields { border: none; }"));
        m_fields = new QWidget;
        m_fields->setObjectName(QStringLiteral("fields"));
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child == m_scroll || child == m_ui->buttonBox || child->isWindow())
                continue;
            const bool hidden = child->isHidden();
            child->setParent(m_fields);
            child->setHidden(hidden);
        }
        m_scroll->setWidget(m_fields);
        m_scroll->show();
    }
    // Everything above the buttons scrolls; the buttons keep their margin to the bottom edge.
    m_fields->setFixedSize(whole.width(), buttons.top());
    QSize shown = whole.boundedTo(area.size());
    // A vertical scroll bar would hide the fields' right edge: the dialog widens by it where it can.
    if (shown.height() < whole.height())
        shown.setWidth(qMin(area.width(), whole.width() + m_scroll->verticalScrollBar()->sizeHint().width()));
    const int below = whole.height() - buttons.top();
    m_scroll->setGeometry(0, 0, shown.width(), shown.height() - below);
    m_ui->buttonBox->setGeometry(buttons.x(), shown.height() - below, shown.width() - 2 * buttons.x(),
                                 buttons.height());
    setMaximumSize(area.size());
    resize(shown);
}

void CSettingsDIalog::prepare()
{
    if (isVisible())
        return;
    ensurePolished();
    // At the size the opening gives it, so that the backing store made now is the one it paints in.
    fitAntennaFrame();
    create();
    if (QBackingStore *store = backingStore())
        store->resize(size());
    m_paintAhead = {this};
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->isVisibleTo(this))
            m_paintAhead.append(widget);
    }
    QTimer::singleShot(0, this, &CSettingsDIalog::paintNextAhead);
}

void CSettingsDIalog::paintNextAhead()
{
    // One widget a turn: the whole dialog at once would hold the window as long as an opening.
    if (isVisible())
        m_paintAhead.clear();
    while (!m_paintAhead.isEmpty()) {
        const QPointer<QWidget> widget = m_paintAhead.takeFirst();
        if (widget && (widget == this || isAncestorOf(widget))) {
            QPixmap scratch(widget->size());
            widget->render(&scratch, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            break;
        }
    }
    if (!m_paintAhead.isEmpty())
        QTimer::singleShot(0, this, &CSettingsDIalog::paintNextAhead);
}

void CSettingsDIalog::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // The window manager's close has rejected and hidden the dialog by now. Accepted, it would
    // also destroy the native window, and every opening would build it and its backing store
    // again: several round trips to the display server while the window serves nothing.
    if (event->spontaneous() && event->isAccepted() && isHidden())
        event->ignore();
}

void CSettingsDIalog::fitAntennaFrame()
{
    QLayout *host = m_ui->antennaUIFrame->layout();
    const auto growTo = [this, host](const QSize &wanted) {
        const QSize extra(qMax(0, wanted.width() - m_antennaFrameGeometry.width()),
                          qMax(0, wanted.height() - m_antennaFrameGeometry.height()));
        m_ui->antennaUIFrame->setGeometry(m_antennaFrameGeometry.adjusted(0, 0, extra.width(), extra.height()));
        m_ui->buttonBox->setGeometry(
            m_buttonBoxGeometry.translated(0, extra.height()).adjusted(0, 0, extra.width(), 0));
        resize(m_formSize + extra);
        host->activate();
    };
    QSize wanted = host->sizeHint();
    growTo(wanted);
    // Under the window's style sheet a tab widget's hint can fall short of its pages' by the
    // pane's frame: give what is still missing.
    if (auto *tabs = m_ui->antennaUIFrame->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QWidget *current = tabs->currentWidget();
        QSize missing(0, 0);
        for (int i = 0; current && i < tabs->count(); ++i)
            missing = missing.expandedTo(tabs->widget(i)->sizeHint() - current->size());
        if (missing.width() > 0 || missing.height() > 0)
            growTo(m_ui->antennaUIFrame->size() + missing.expandedTo(QSize(0, 0)));
    }
}

CSettingsDIalog::~CSettingsDIalog()
{
    delete m_ui;
}

void CSettingsDIalog::showModel(const QString &modelName, bool hasRelayBoxId)
{
    m_ui->modelNameLabel->setText(modelName + QStringLiteral(" name:"));
    if (hasRelayBoxId)
        m_ui->modelIdLabel->setText(modelName + QStringLiteral(" id:"));
    m_ui->modelIdLabel->setVisible(hasRelayBoxId);
    m_ui->relayIdLabel->setVisible(hasRelayBoxId);
}

void CSettingsDIalog::loadSettings()
{
    const CSettingsRecord config;
    m_ui->serialPortLineEdit->setText(config.comPortName);

    // Radio buttons in one frame are auto-exclusive, which refuses to uncheck the last one.
    const QList<QRadioButton *> radios{m_ui->extendedUIRadioButton, m_ui->miniUiRadioButton,
                                       m_ui->superMiniUIRadioButton};
    for (QRadioButton *radio : radios) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }

    m_relayBoxId = config.relayBoxId;
    m_ui->relayIdLabel->setText(QString::number(m_relayBoxId));
    m_ui->stackNameLineEdit->setText(config.relayBoxName);
    if (!config.label.isEmpty())
        m_ui->labelLineEdit->setText(config.label);
    else
        m_ui->labelLineEdit->setText(g_remoteControl ? g_remoteControl->modelName() : QString());

    if (config.interfaceMode == QLatin1String("extended"))
        m_ui->extendedUIRadioButton->setChecked(true);
    else if (config.interfaceMode == QLatin1String("mini"))
        m_ui->miniUiRadioButton->setChecked(true);
    else if (config.interfaceMode == QLatin1String("supermini"))
        m_ui->superMiniUIRadioButton->setChecked(true);
}

QString CSettingsDIalog::selectedInterfaceMode() const
{
    if (m_ui->extendedUIRadioButton->isChecked())
        return QStringLiteral("extended");
    if (m_ui->miniUiRadioButton->isChecked())
        return QStringLiteral("mini");
    if (m_ui->superMiniUIRadioButton->isChecked())
        return QStringLiteral("supermini");
    return QString();
}

CSettingsChoice CSettingsDIalog::choice() const
{
    CSettingsChoice chosen;
    chosen.comPortName = m_ui->serialPortLineEdit->text();
    chosen.interfaceMode = selectedInterfaceMode();
    chosen.relayBoxName = m_ui->stackNameLineEdit->text();
    chosen.label = m_ui->labelLineEdit->text();
    chosen.relayBoxId = m_relayBoxId;
    return chosen;
}

void CSettingsDIalog::save()
{
    qDebug("CSettingsDIalog::save() - IN");
    const CSettingsChoice chosen = choice();
    CSettingsRecord config;
    config.comPortName = chosen.comPortName;
    config.interfaceMode = chosen.interfaceMode;
    config.relayBoxName = chosen.relayBoxName;
    config.label = chosen.label;
    config.save();
    // A new port name needs no restart: the main window moves the link to it once the dialog
    // closes, so there is nothing to warn about.
    qDebug("CSettingsDIalog::save() - OUT");
}

void CSettingsDIalog::onAccepted()
{
    save();
}

void CSettingsDIalog::on_serialPortButton_clicked()
{
    CSerialPortSelectionDialog chooser(this);
    if (chooser.exec() == QDialog::Accepted)
        m_ui->serialPortLineEdit->setText(chooser.selectedPort());
}
