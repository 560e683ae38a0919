// Every dialog of the window opens within the screen it opens on, with OK and Cancel in view: on a
// 1024 x 600 screen at scale 1, on 1280 x 1024 at QT_SCALE_FACTOR=2 (640 x 512 for the window)
// and on 800 x 480, with the window as large as the screen and long names on its buttons. Each screen is
// an X server of the test's own; the dialogs are opened and measured by a copy of this executable
// running on it (a process takes its scale factor once).

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/csettingsdialog.h"
#include "mainwindow/cmainwindow.h"
#include "support/mainwindowtesting.h"
#include "support/xserver.h"
#include "ui_csettingsdialog.h"

namespace {

const char MeasureOption[] = "--measure-dialogs";

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// One line per dialog: its name, its frame, the free area of its screen and its accepting and
// rejecting buttons, all in the screen's coordinates.
void report(QWidget *dialog)
{
    QStringList fields{dialog->metaObject()->className(), rectText(dialog->frameGeometry()),
                       rectText(dialog->screen()->availableGeometry())};
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        auto *box = qobject_cast<QDialogButtonBox *>(button->parentWidget());
        const bool decides = (box && box->buttonRole(button) != QDialogButtonBox::InvalidRole) ||
                             button->objectName() == QLatin1String("okButton");
        if (decides && button->isVisibleTo(dialog))
            fields << button->text() + QLatin1Char('=') + rectText(globalRect(button));
    }
    std::printf("%s\n", qPrintable(fields.join(QLatin1Char(' '))));
    std::fflush(stdout);
}

// Runs `step` once a modal dialog other than `under` is up and exposed.
void whenModalOpens(QWidget *under, const std::function<void(QWidget *)> &step)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, under, step]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == under || !modal->isVisible() || !modal->windowHandle() ||
            !modal->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        // One more turn: the dialog's own show-time fitting is done by then.
        QTimer::singleShot(200, modal, [modal, step]() { step(modal); });
    });
    poll->start(50);
}

int measureDialogs(int argc, char **argv)
{
    QApplication app(argc, argv);
    mainwindowtesting::removeApplicationFiles();
    {
        CSettingsRecord record;
        record.comPortName = QStringLiteral("/nonexistent/vorlane-no-such-port");
        record.relayBoxId = 0;
        record.names[0] = QStringLiteral("Long wire to the north-east field");
        record.radioNames[0] = QStringLiteral("IC-7300 main");
        record.save();
    }
    auto *window = new CMainWindow;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 3;
    // As large as the screen lets it be: the label editor's samples are as large as the panel's buttons.
    window->resize(window->screen()->availableGeometry().size());
    QTest::qWait(300);

    QTimer::singleShot(0, window, [window]() {
        whenModalOpens(nullptr, [window](QWidget *settings) {
            report(settings);
            whenModalOpens(settings, [window, settings](QWidget *chooser) {
                report(chooser);
                static_cast<QDialog *>(chooser)->reject();
                QTimer::singleShot(100, settings, [window, settings]() {
                    static_cast<QDialog *>(settings)->reject();
                    QTimer::singleShot(100, window, [window]() {
                        whenModalOpens(nullptr, [](QWidget *editor) {
                            report(editor);
                            static_cast<QDialog *>(editor)->reject();
                            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
                        });
                        QMetaObject::invokeMethod(window, "onShowAntennaLabelEditorDialog", Qt::QueuedConnection);
                    });
                });
            });
            QMetaObject::invokeMethod(g_settingsDialog->ui()->serialPortButton, "click", Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(window, "onShowSettingsDialog", Qt::QueuedConnection);
    });
    QTimer::singleShot(60000, qApp, []() { QCoreApplication::exit(4); });
    const int result = app.exec();
    if (g_device)
        g_device->close();
    delete window;
    return result;
}

QRect parseRect(const QString &text)
{
    const QStringList n = text.split(QLatin1Char(','));
    return n.size() == 4 ? QRect(n.at(0).toInt(), n.at(1).toInt(), n.at(2).toInt(), n.at(3).toInt()) : QRect();
}

} // namespace

class TestItDialogsFit : public QObject
{
    Q_OBJECT

private slots:
    void dialogsFitTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1024 x 600") << "1024x600x24" << "1";
        QTest::newRow("1280 x 1024 at scale 2") << "1280x1024x24" << "2";
        // A small panel screen: lower than the settings dialog.
        QTest::newRow("800 x 480") << "800x480x24" << "1";
    }
    void dialogsFitTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        XServer x;
        QVERIFY(x.start(screen));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The dialogs' own leaks are checked offscreen, in their unit tests.
        x.setUpChild(env, XServer::Leaks::Unchecked);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(MeasureOption)});
        QVERIFY(child.waitForStarted(10000));
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the dialogs did not all open and close");
        }
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().right(2000).constData());

        QStringList seen;
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 3 || !fields.first().startsWith(QLatin1Char('C')))
                continue;
            const QString name = fields.at(0);
            const QRect frame = parseRect(fields.at(1));
            const QRect area = parseRect(fields.at(2));
            seen << name;
            QVERIFY2(area.contains(frame), qPrintable(name + QStringLiteral(" ") + line));
            QVERIFY2(fields.size() >= 4, qPrintable(name + QStringLiteral(": no OK or Cancel in view")));
            for (int i = 3; i < fields.size(); ++i) {
                const QRect button = parseRect(fields.at(i).section(QLatin1Char('='), -1));
                QVERIFY2(!button.isEmpty() && area.contains(button) && frame.contains(button),
                         qPrintable(name + QStringLiteral(" ") + fields.at(i)));
            }
        }
        QCOMPARE(seen, QStringList({QStringLiteral("CSettingsDIalog"), QStringLiteral("CSerialPortSelectionDialog"),
                                    QStringLiteral("CAntennaLabelEditorDialog")}));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], MeasureOption) == 0)
        return measureDialogs(argc, argv);
    QCoreApplication app(argc, argv);
    TestItDialogsFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_it_dialogsfit.moc"
