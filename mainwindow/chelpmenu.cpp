/*
 * Builds the Help menu and the two text windows behind it. The constructor wires the menu's
 * actions to showShortcuts() and showAbout(), which turn the output of shortcuts() and aboutText()
 * into HTML and hand it to textWindow() for a dialog fitted to its text. Each dialog deletes
 * itself on closing and is held by a QPointer, so the next request finds null and builds it anew
 * from the current state.
 */
#include "mainwindow/chelpmenu.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QtMath>
#include <QVBoxLayout>

#include "app/clog.h"
#include "app/messagehandler.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cscreenfit.h"
#include "mainwindow/cmainwindow.h"
#include "ui_cmainwindow.h"

namespace {

QString keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

// A menu entry's text as a line of the list: no mnemonic, no ellipsis, no key column.
QString plainText(QString text)
{
    // For example "&Open…\tCtrl+O" becomes "Open"; the key is dropped here because the list shows
    // it in its own column.
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    text.remove(QChar(0x2026));
    return text.trimmed();
}

// The window's own keys that are QShortcuts made without a list of their own.
QString describeOther(const QString &key)
{
    if (key == QLatin1String("Ctrl+F5"))
        return QObject::tr("Settings (serial port, box name and label, interface mode)");
    if (key == QLatin1String("Ctrl+F6"))
        return QObject::tr("Edit the button labels");
    if (key == QLatin1String("Ctrl+F8"))
        return QObject::tr("Pause/resume band following");
    // A null string tells shortcuts() to fall back on the shortcut's own "What's this" text.
    return QString();
}

} // namespace

CHelpMenu::CHelpMenu(CMainWindow *window) : QObject(window), m_window(window)
{
    // Without a menu bar the constructor stops early, and menu() and both action accessors return
    // null.
    QMenuBar *bar = window->form()->menuBar;
    if (!bar)
        return;
    m_menu = bar->addMenu(tr("&Help"));
    m_menu->setObjectName(QStringLiteral("menuHelp"));
    m_shortcutsAction = m_menu->addAction(tr("Keyboard shortcuts"));
    m_shortcutsAction->setObjectName(QStringLiteral("actionKeyboardShortcuts"));
    m_aboutAction = m_menu->addAction(tr("About"));
    m_aboutAction->setObjectName(QStringLiteral("actionAbout"));
    connect(m_shortcutsAction, &QAction::triggered, this, &CHelpMenu::showShortcuts);
    connect(m_aboutAction, &QAction::triggered, this, &CHelpMenu::showAbout);
}

// Gathers the keys in groups, the known ones first with wording made here, then whatever other
// shortcuts and actions the window owns. The set of described shortcuts keeps the later sweep from
// listing a key twice.
QList<QPair<QString, QString>> CHelpMenu::shortcuts() const
{
    QList<QPair<QString, QString>> lines;
    const CVorlaneRemoteControl *device = g_device;
    QSet<QShortcut *> described;
    const auto add = [&lines, &described](QShortcut *shortcut, const QString &what) {
        if (!shortcut)
            return;
        // Disabled shortcuts are noted as well, but get no line.
        described.insert(shortcut);
        if (shortcut->isEnabled())
            lines.append({keyText(shortcut->key()), what});
    };

    const QVector<QShortcut *> antennas = m_window->antennaShortcuts();
    for (int i = 0; i < antennas.size(); ++i)
        add(antennas.at(i), tr("Antenna %1").arg(i + 1));
    const QVector<QShortcut *> tx = m_window->txShortcuts();
    for (int i = 0; i < tx.size(); ++i)
        add(tx.at(i), tr("Transmit antenna %1").arg(i + 1));
    const QVector<QShortcut *> radios = m_window->radioShortcuts();
    for (int i = 0; i < radios.size(); ++i)
        add(radios.at(i), tr("Radio %1 on or off").arg(i + 1));
    add(m_window->rotorToggleShortcut(), tr("The other rotor"));
    // With no device there are no rotors either, so the turning and memory lines are left out.
    const bool rotors = device && device->rotorCount() > 0;
    if (rotors) {
        // Held keys work through CKeyboardTurning's presses and releases, not through a QShortcut
        // that could be read, so their text is written out here.
        lines.append({tr("F10, Left (held)"), tr("Turn the current antenna counter-clockwise")});
        lines.append({tr("F11, Right (held)"), tr("Turn the current antenna clockwise")});
    }
    const QVector<QShortcut *> memories = m_window->memoryShortcuts();
    for (int k = 0; k < memories.size(); ++k) {
        // The last shortcut in the list is the special one: with 8 of them, k = 0 to 6 are
        // memories 1 to 7 and k = 7 is this case.
        if (k == memories.size() - 1) {
            // F12: the +180 memory key, which arms the split on a box with a SPLIT light.
            if (device && device->rotorCount() == 0 && device->hasSplitLed())
                add(memories.at(k), tr("Arm the split: the next antenna press (a click or its key) sends the "
                                       "split command for that antenna instead of switching to it; SPLIT "
                                       "lights while it is armed"));
            else
                add(memories.at(k), tr("+180: turn the current antenna half a turn"));
        } else if (rotors) {
            add(memories.at(k), tr("Memory %1: turn the current antenna to its heading").arg(k + 1));
        } else {
            // Marked as described without a line, or the sweep below would list the key after all.
            described.insert(memories.at(k)); // no map, no memories: the key does nothing
        }
    }
    // findChildren() searches the whole tree below the window, so shortcuts made on inner widgets
    // are found too.
    for (QShortcut *shortcut : m_window->findChildren<QShortcut *>()) {
        if (described.contains(shortcut) || !shortcut->isEnabled())
            continue;
        const QString key = keyText(shortcut->key());
        const QString what = describeOther(key);
        lines.append({key, what.isEmpty() ? shortcut->whatsThis() : what});
    }
    // An action's key is not a QShortcut child, so the sweep above has not seen it; actions
    // without a key are passed over.
    for (QAction *action : m_window->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty() || !action->isEnabled())
            continue;
        lines.append({keyText(action->shortcut()), plainText(action->text())});
    }
    return lines;
}

QString CHelpMenu::aboutText() const
{
    // absolutePath() of a file is its directory, so the row shows where the settings lie and not
    // the file's name.
    const QString settings = QDir::toNativeSeparators(QFileInfo(CSettingsRecord::filePath()).absolutePath());
    const CLog &log = processLog();
    const QString logDir = QDir::toNativeSeparators(QFileInfo(log.filePath(log.fileNumber())).absolutePath());
    const auto row = [](const QString &what, const QString &value) {
        // Escaped because a path may contain & or <, which the label would read as markup. The
        // two-argument arg() fills both places in one pass, so a "%1" inside a value stays as it
        // is.
        return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(what.toHtmlEscaped(), value.toHtmlEscaped());
    };
    // The version is filled in before the rows are joined on, so a percent sign in a path is not
    // taken for a place to fill. qVersion() is the Qt library running now, QT_VERSION_STR the one
    // compiled against.
    return QStringLiteral("<p><b>Vorlane Remote Control %1</b></p><table cellspacing=\"4\">")
               .arg(QCoreApplication::applicationVersion().toHtmlEscaped()) +
           row(tr("Qt"), tr("%1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))) +
           row(tr("Settings"), settings) + row(tr("Log"), logDir) + QStringLiteral("</table>");
}

// Returns the dialog unshown. The window owns it, but closing deletes it earlier, so a caller must
// keep it in a guarded pointer.
QDialog *CHelpMenu::textWindow(const QString &objectName, const QString &title, const QString &html)
{
    auto *dialog = new QDialog(m_window);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    auto *text = new QLabel(html);
    text->setObjectName(QStringLiteral("text"));
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text column is 64 average characters wide: at 7 pixels each, 448 pixels.
    const int width = text->fontMetrics().averageCharWidth() * 64;
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("textScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label follow the width of the view, so its words wrap again when the dialog is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setWidget(text);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("border: none;"));
    // The stretch gives spare height to the text and leaves the button row at its own height.
    column->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // A Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    column->addWidget(buttons);
    // As large as the text when the screen has room; a long list on a small screen scrolls, Close
    // stays in view.
    dialog->ensurePolished();
    // Polishing applies the style to the label's font, which the measuring document copies below.
    text->ensurePolished();
    const QMargins margins = column->contentsMargins();
    // The label's own height for a width falls short for a table: the text is laid out as it will be.
    QTextDocument laidOut;
    laidOut.setDefaultFont(text->font());
    laidOut.setHtml(html);
    laidOut.setTextWidth(width);
    // The scroll bar's width is counted in even if no bar shows, so its appearance does not
    // squeeze the text. With 448 for the text, margins of 9 and a bar of 16 the width is 482. The
    // height is rounded up so that the last line is not cut.
    const QSize whole(width + margins.left() + margins.right() + scroll->verticalScrollBar()->sizeHint().width(),
                      qCeil(laidOut.size().height()) + column->spacing() + buttons->sizeHint().height() +
                          margins.top() + margins.bottom());
    const QRect room = CScreenFit::room(dialog);
    // Width and height are limited separately: 482 x 900 in a room of 1280 x 720 becomes 482 x
    // 720. An empty room means no limit is known.
    dialog->resize(room.isEmpty() ? whole : whole.boundedTo(room.size()));
    return dialog;
}

void CHelpMenu::showShortcuts()
{
    // A window still open is only brought forward: its list stays as it was when built, until it
    // is closed and opened again.
    if (!m_shortcutsWindow) {
        QString html = QStringLiteral("<table cellspacing=\"4\">");
        // Keys and descriptions are escaped, as a key such as < would otherwise start a tag.
        for (const QPair<QString, QString> &line : shortcuts())
            html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                        .arg(line.first.toHtmlEscaped(), line.second.toHtmlEscaped());
        html += QStringLiteral("</table>");
        m_shortcutsWindow = textWindow(QStringLiteral("keyboardShortcutsWindow"), tr("Keyboard shortcuts"), html);
    }
    m_shortcutsWindow->show();
    m_shortcutsWindow->raise();
    m_shortcutsWindow->activateWindow();
}

void CHelpMenu::showAbout()
{
    // The text is put together only when a new window is needed.
    if (!m_aboutWindow)
        m_aboutWindow = textWindow(QStringLiteral("aboutWindow"), tr("About Vorlane Remote Control"), aboutText());
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}
