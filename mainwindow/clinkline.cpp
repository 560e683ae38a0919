#include "mainwindow/clinkline.h"

#include "mainwindow/clinklinelayout.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

CLinkLine::CLinkLine(CVorlaneRemoteControlWidget *panel, LinkSource link, QObject *parent)
    : QObject(parent), m_panel(panel), m_link(std::move(link))
{
    // Laid over the top of the panel, where the title and logo are: it must never make the
    // window larger than its stored size, and while it shows, the box's state is unknown anyway.
    m_line = new QLabel(panel);
    m_line->setObjectName(QStringLiteral("linkLine"));
    m_line->setWordWrap(true);
    m_line->setTextFormat(Qt::PlainText);
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_line->hide();
    m_command = new QLineEdit(panel);
    m_command->setObjectName(QStringLiteral("linkCommand"));
    m_command->setReadOnly(true);
    m_command->hide();
    panel->installEventFilter(this);

    m_refusalTimer.setSingleShot(true);
    m_refusalTimer.setInterval(RefusalShownMs);
    connect(&m_refusalTimer, &QTimer::timeout, this, [this]() {
        m_refusal.clear();
        update();
    });
}

void CLinkLine::update()
{
    const bool emphasised = !m_refusal.isEmpty();
    const Link link = emphasised ? Link{m_refusal, QString()} : m_link();
    m_line->setProperty("emphasised", emphasised);
    // The font size is the fitted one, the right padding the room of the command (place()).
    m_style = emphasised
                  ? QStringLiteral("QLabel#linkLine { background-color: #b01e00; color: #ffffff; font-weight: bold; "
                                   "padding: 2px %2px 2px 6px; border: none; font-size: %1px; }")
                  : QStringLiteral("QLabel#linkLine { background-color: #4a3500; color: #ffd27a; "
                                   "padding: 2px %2px 2px 6px; border: none; font-size: %1px; }");
    m_text = link.text;
    m_line->setToolTip(link.text);
    m_line->setVisible(!link.text.isEmpty());
    if (m_command->text() != link.command)
        m_command->setText(link.command);
    m_command->setCursorPosition(0);
    m_command->setVisible(!link.text.isEmpty() && !link.command.isEmpty());
    coverPanelTop(!link.text.isEmpty());
    place();
}

void CLinkLine::showRefusal(const QString &reason)
{
    m_refusal = reason;
    m_refusalTimer.start();
    update();
}

bool CLinkLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Resize) {
        place();
        placeSettingsNote();
        // The panel lays its captions out in its own resize handler, after this filter: the room
        // above them is known on the next turn.
        if (!m_placementQueued) {
            m_placementQueued = true;
            QTimer::singleShot(0, this, [this]() {
                m_placementQueued = false;
                place();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

// The line lies where the logo, the title and the model labels are: they are hidden while it shows,
// so that no text lies half under it, and shown again after.
void CLinkLine::coverPanelTop(bool cover)
{
    if (!cover) {
        for (const QPointer<QLabel> &label : qAsConst(m_coveredLabels))
            if (label)
                label->show();
        m_coveredLabels.clear();
        return;
    }
    for (QLabel *label :
         {m_panel->logoLabel(), m_panel->titleLabel(), m_panel->modelLabel1(), m_panel->modelLabel2()}) {
        if (label && !label->isHidden()) {
            label->hide();
            m_coveredLabels.append(label);
        }
    }
}

void CLinkLine::place()
{
    if (m_line->isHidden())
        return;
    const int width = m_panel->width();
    // The title row only: the captions and buttons below it stay in sight.
    const int room =
        qMax(16, CLinkLineLayout::roomAtTop(m_panel, {m_line, m_command, m_panel->logoLabel(), m_panel->titleLabel(),
                                                      m_panel->modelLabel1(), m_panel->modelLabel2()}));
    QFont base = m_panel->font();
    base.setBold(m_line->property("emphasised").toBool());
    int commandWidth = 0;
    if (!m_command->isHidden())
        commandWidth = qMin(QFontMetrics(base).horizontalAdvance(m_command->text()) + 16, width * 45 / 100);
    const int padX = 12;
    const int padY = 4;
    const CLinkLineLayout::Result fitted = CLinkLineLayout::fit(base, m_text, width - commandWidth - padX, room - padY);
    // A new sheet polishes the label again: only when it changed (this runs on every resize).
    const QString style = m_style.arg(fitted.pixelSize).arg(6 + commandWidth);
    if (m_line->styleSheet() != style)
        m_line->setStyleSheet(style);
    m_line->setText(fitted.text);
    const int height = qBound(qMin(16, room), fitted.height + padY, room);
    m_line->setGeometry(0, 0, width, height);
    m_line->raise();
    if (commandWidth > 0) {
        const int editHeight = qMin(height, QFontMetrics(base).height() + 6);
        m_command->setGeometry(width - commandWidth, (height - editHeight) / 2, commandWidth - 2, editHeight);
        m_command->raise();
    }
}

void CLinkLine::showSettingsNotSaved(const QString &path)
{
    if (!m_settingsNote) {
        m_settingsNote = new QLabel(m_panel);
        m_settingsNote->setObjectName(QStringLiteral("settingsNote"));
        m_settingsNote->setWordWrap(true);
        m_settingsNote->setTextFormat(Qt::PlainText);
        m_settingsNote->setStyleSheet(QStringLiteral("QLabel#settingsNote { background-color: #1f3a5c; color: #e8f0ff; "
                                                     "padding: 2px 6px; border: none; }"));
        QTimer::singleShot(SettingsNoteShownMs, m_settingsNote, &QWidget::hide);
    }
    // The name alone keeps it to a line or two over the buttons; the whole path is in the tool tip.
    m_settingsNote->setText(
        tr("Settings not saved: %1 is read-only; changes last until the program ends").arg(QFileInfo(path).fileName()));
    m_settingsNote->setToolTip(QDir::toNativeSeparators(path));
    m_settingsNote->show();
    placeSettingsNote();
}

// Along the bottom of the panel, over it, so that the window keeps its size.
void CLinkLine::placeSettingsNote()
{
    if (!m_settingsNote)
        return;
    const int height = qMin(m_settingsNote->heightForWidth(m_panel->width()), qMax(m_panel->height() / 2, 16));
    m_settingsNote->setGeometry(0, m_panel->height() - height, m_panel->width(), height);
    m_settingsNote->raise();
}
