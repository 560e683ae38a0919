// The line over the panel: the link's problem with its command beside it, a refused press
// emphasised for a moment and then the link's line again, and the note that settings are not saved.

#include "mainwindow/clinkline.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

// Puts a CLinkLine over a shown panel and feeds it through m_link. The line asks for the link
// through a function, so a test sets m_link first and then calls update(), or leaves the asking to
// the line.
class TestCLinkLine : public QObject
{
    Q_OBJECT

private:
    // The lambda in makeLine() captures this and reads the member when called, so a later change
    // is seen at the next ask.
    CLinkLine::Link m_link;

    // The panel is shown because isVisible() is true for a child only when its parents are visible
    // as well.
    CLinkLine *makeLine(CVorlaneRemoteControlWidget *panel)
    {
        auto *line = new CLinkLine(
            panel, [this]() { return m_link; }, panel);
        panel->resize(420, 200);
        panel->show();
        return line;
    }

private slots:
    // One test object runs all the test functions, so the link of the one before has to be
    // cleared.
    void init() { m_link = {}; }

    void showsTheLinksProblemAndItsCommand()
    {
        CVorlaneRemoteControlWidget panel;
        CLinkLine *line = makeLine(&panel);
        line->update();
        // An empty link means no problem: both widgets stay hidden.
        QVERIFY(line->line()->isHidden());
        QVERIFY(line->command()->isHidden());

        m_link = {QStringLiteral("The port /dev/ttyUSB0 is locked by another program"),
                  QStringLiteral("sudo usermod -aG dialout $USER")};
        line->update();
        QVERIFY(line->line()->isVisible());
        QCOMPARE(line->line()->toolTip(), m_link.text);
        QVERIFY(!line->line()->property("emphasised").toBool());
        QVERIFY(line->command()->isVisible());
        QCOMPARE(line->command()->text(), m_link.command);
        QVERIFY(line->command()->isReadOnly());
        // Over the panel's top, its whole width; the command at its right, inside the panel.
        QCOMPARE(line->line()->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(line->line()->width(), panel.width());
        // On the panel of 420 pixels: right edge at 419 at most, left edge beyond 210.
        QVERIFY(line->command()->geometry().right() < panel.width());
        QVERIFY(line->command()->geometry().left() > panel.width() / 2);

        // The link without a command: the field goes, the line stays.
        m_link.command.clear();
        line->update();
        QVERIFY(line->line()->isVisible());
        QVERIFY(line->command()->isHidden());

        m_link = {};
        line->update();
        QVERIFY(line->line()->isHidden());
        QVERIFY(line->command()->isHidden());
    }

    void followsThePanelsWidth()
    {
        CVorlaneRemoteControlWidget panel;
        CLinkLine *line = makeLine(&panel);
        m_link = {QStringLiteral("No port chosen"), QString()};
        line->update();
        // One width below the 420 it started with, then one above. update() is not called again:
        // the line has to follow the resize itself.
        panel.resize(300, 180);
        QTRY_COMPARE_WITH_TIMEOUT(line->line()->width(), 300, 5000);
        panel.resize(520, 180);
        QTRY_COMPARE_WITH_TIMEOUT(line->line()->width(), 520, 5000);
    }

    void aRefusalIsShownForAMomentThenTheLinkAgain()
    {
        CVorlaneRemoteControlWidget panel;
        CLinkLine *line = makeLine(&panel);
        QCOMPARE(line->refusalShownMs(), CLinkLine::RefusalShownMs);
        // Shortened for the test, after the default has been checked.
        line->setRefusalShownMs(200);
        m_link = {QStringLiteral("The box does not answer"), QStringLiteral("ping shackpi.local")};
        line->update();

        line->showRefusal(QStringLiteral("Not sent: the link is down"));
        QVERIFY(line->line()->property("emphasised").toBool());
        QCOMPARE(line->line()->toolTip(), QStringLiteral("Not sent: the link is down"));
        // The command belongs to the link's problem, so it is hidden while the refusal stands.
        QVERIFY(line->command()->isHidden());
        QVERIFY(line->line()->styleSheet().contains(QLatin1String("#b01e00")));

        // What the link says after the moment is asked again, not what it said before the refusal.
        m_link.text = QStringLiteral("The box does not answer on shackpi.local:4001");
        // update() is not called after the change: when the 200 ms are over the line asks the
        // function itself. The 5000 ms are just the limit of the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!line->line()->property("emphasised").toBool(), 5000);
        QCOMPARE(line->line()->toolTip(), m_link.text);
        QVERIFY(line->command()->isVisible());
        QCOMPARE(line->command()->text(), m_link.command);
        QVERIFY(line->line()->styleSheet().contains(QLatin1String("#4a3500")));
    }

    void aRefusalWhileAllIsWellGoesAway()
    {
        CVorlaneRemoteControlWidget panel;
        CLinkLine *line = makeLine(&panel);
        line->setRefusalShownMs(100);
        line->update();
        // m_link is empty, so after the refusal there is nothing to go back to and the line hides.
        line->showRefusal(QStringLiteral("Transmitting: the antenna stays"));
        QVERIFY(line->line()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(line->line()->isHidden(), 5000);
    }

    void settingsNotSavedNote()
    {
        CVorlaneRemoteControlWidget panel;
        CLinkLine *line = makeLine(&panel);
        // Null until the first refused save.
        QVERIFY(!line->settingsNote());
        // Just a path; no file is created. The note shows the file name alone, the tool tip the
        // whole path.
        const QString path = QDir::temp().filePath(QStringLiteral("VorlaneRemoteControl.ini"));
        line->showSettingsNotSaved(path);
        QLabel *note = line->settingsNote();
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Settings not saved: VorlaneRemoteControl.ini is read-only; changes last "
                                              "until the program ends"));
        QCOMPARE(note->toolTip(), QDir::toNativeSeparators(path));
        // Along the panel's bottom edge, over it.
        QCOMPARE(note->geometry().bottom(), panel.height() - 1);
        QCOMPARE(note->width(), panel.width());
        // A second refused save keeps the one note.
        line->showSettingsNotSaved(path);
        // Same pointer, and a single child of that name: the note was neither replaced nor
        // doubled.
        QCOMPARE(line->settingsNote(), note);
        QCOMPARE(panel.findChildren<QLabel *>(QStringLiteral("settingsNote")).size(), 1);
    }
};

QTEST_MAIN(TestCLinkLine)
#include "tst_clinkline.moc"
