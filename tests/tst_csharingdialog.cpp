// The "Sharing…" dialog: the token is made when sharing is first turned on and shown only then,
// OK writes the [Sharing] group, and a field that is no address keeps the dialog open.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "dialogs/csharingdialog.h"

// Works the dialog the way a user does: finds its widgets by object name, changes them, calls
// accept() for OK, then reads the outcome back through a fresh CSettingsRecord. The tests share
// one settings file, which init() and cleanup() remove so that each test starts from the defaults.
// loadSettings() runs before any widget is touched, since it fills the fields the tests then
// change. Only the pageUrl() table needs no dialog, because it passes the settings and the shown
// token in directly.
class TestSharingDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void turningOnMakesATokenShownOnce();
    void newTokenReplacesTheOld();
    void badFieldsKeepTheDialogOpen_data();
    void badFieldsKeepTheDialogOpen();
    void pageUrlCarriesTheTokenForOtherComputers_data();
    void pageUrlCarriesTheTokenForOtherComputers();
    void pageUrlFieldFollowsTheFields();
};

void TestSharingDialog::init()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestSharingDialog::cleanup()
{
    QFile::remove(CSettingsRecord::filePath());
}

void TestSharingDialog::turningOnMakesATokenShownOnce()
{
    CSharingDialog dialog;
    dialog.loadSettings();
    auto *token = dialog.findChild<QLineEdit *>(QStringLiteral("sharingToken"));
    QVERIFY(token);
    QVERIFY(token->text().isEmpty());
    // Ticking the box is what makes the token: with no settings file there was none to load, so
    // the field was empty until here.
    dialog.findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    QCOMPARE(token->text().size(), 32);
    QCOMPARE(dialog.shownToken(), token->text());
    // The list is typed as one text; the comma splits it and the space after it is dropped, which
    // gives the two entries compared below.
    dialog.findChild<QLineEdit *>(QStringLiteral("sharingAllowed"))->setText(QStringLiteral("192.168.1.0/24, 10.0.0.7"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // A new record reads the file, so these checks see what OK wrote and not what the dialog still
    // holds in memory.
    const CSettingsRecord saved;
    QCOMPARE(saved.sharing.enabled, true);
    QCOMPARE(saved.sharing.token, token->text());
    QCOMPARE(saved.sharing.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.sharing.allowed, (QStringList{QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.7")}));

    // Opened again: the token is kept but not shown.
    CSharingDialog again;
    again.loadSettings();
    QVERIFY(again.findChild<QLineEdit *>(QStringLiteral("sharingToken"))->text().isEmpty());
    QVERIFY(!again.findChild<QPushButton *>(QStringLiteral("sharingCopy"))->isEnabled());
    // The hidden token must still be in settings(), or pressing OK in a reopened dialog would have
    // no token to write back.
    QCOMPARE(again.settings().token, saved.sharing.token);
}

void TestSharingDialog::newTokenReplacesTheOld()
{
    // Saves a known token first, so the dialog opens with sharing already on and the button has
    // something to replace.
    CSettingsRecord record;
    record.sharing.enabled = true;
    record.sharing.token = QStringLiteral("00112233445566778899aabbccddeeff");
    QVERIFY(record.save());
    CSharingDialog dialog;
    dialog.loadSettings();
    dialog.findChild<QPushButton *>(QStringLiteral("sharingNewToken"))->click();
    QVERIFY(dialog.shownToken() != record.sharing.token);
    dialog.accept();
    QCOMPARE(CSettingsRecord().sharing.token, dialog.shownToken());
}

void TestSharingDialog::badFieldsKeepTheDialogOpen_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    QTest::newRow("address is a name") << "sharingAddress" << "shack-pc";
    QTest::newRow("address with a port") << "sharingAddress" << "127.0.0.1:4540";
    // The first entry is good and the second is not, so every entry has to be checked, not just
    // the first.
    QTest::newRow("allowed entry is a word") << "sharingAllowed" << "192.168.1.0/24, everyone";
}

void TestSharingDialog::badFieldsKeepTheDialogOpen()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    CSharingDialog dialog;
    dialog.loadSettings();
    // A child widget counts as visible only while its window is shown, and a successful accept()
    // hides the dialog; both isVisible() checks below depend on this call.
    dialog.show();
    dialog.findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    dialog.findChild<QLineEdit *>(field)->setText(text);
    dialog.accept();
    QVERIFY(dialog.isVisible());
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("sharingProblem"));
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(text.split(QStringLiteral(", ")).last()), qPrintable(problem->text()));
    // Nothing may be saved on refusal: with no file written, a new record reads the default, off.
    QCOMPARE(CSettingsRecord().sharing.enabled, false);
}

void TestSharingDialog::pageUrlCarriesTheTokenForOtherComputers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shownToken");
    QTest::addColumn<QString>("url");

    const QString token = QStringLiteral("00112233445566778899aabbccddeeff");
    QTest::newRow("loopback: no token") << "127.0.0.1" << token << "http://127.0.0.1:4541/";
    QTest::newRow("loopback IPv6") << "::1" << token << "http://[::1]:4541/";
    QTest::newRow("house network, token on show") << "192.168.1.10" << token
                                                  << "http://192.168.1.10:4541/#token=" + token;
    QTest::newRow("house network, token hidden") << "192.168.1.10" << QString() << "http://192.168.1.10:4541/";
    QTest::newRow("IPv6 in the house") << "fd00::7" << token << "http://[fd00::7]:4541/#token=" + token;
}

void TestSharingDialog::pageUrlCarriesTheTokenForOtherComputers()
{
    QFETCH(QString, address);
    QFETCH(QString, shownToken);
    QFETCH(QString, url);
    CSharingSettings settings;
    settings.address = address;
    settings.port = 4541;
    // Set for every row, also where shownToken is empty, so the hidden-token row proves that the
    // link takes the token from the argument and not from the settings.
    settings.token = QStringLiteral("00112233445566778899aabbccddeeff");
    QCOMPARE(CSharingDialog::pageUrl(settings, shownToken), url);
}

void TestSharingDialog::pageUrlFieldFollowsTheFields()
{
    CSharingDialog dialog;
    dialog.loadSettings();
    auto *url = dialog.findChild<QLineEdit *>(QStringLiteral("sharingUrl"));
    QVERIFY(url);
    QVERIFY(url->isReadOnly());
    QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:4540/"));
    // Ticking the box makes the token that the link ends with; the address must also leave the
    // loopback, or the link would carry none.
    dialog.findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    dialog.findChild<QLineEdit *>(QStringLiteral("sharingAddress"))->setText(QStringLiteral("10.0.0.5"));
    dialog.findChild<QSpinBox *>(QStringLiteral("sharingPort"))->setValue(8080);
    QCOMPARE(url->text(), "http://10.0.0.5:8080/#token=" + dialog.shownToken());
    dialog.findChild<QPushButton *>(QStringLiteral("sharingUrlCopy"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), url->text());
}

QTEST_MAIN(TestSharingDialog)
#include "tst_csharingdialog.moc"
