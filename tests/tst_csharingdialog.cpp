// The "Sharing…" dialog: the token is made when sharing is first turned on and shown only then,
// OK writes the [Sharing] group, and a field that is no address keeps the dialog open.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "dialogs/csharingdialog.h"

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
    dialog.findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    QCOMPARE(token->text().size(), 32);
    QCOMPARE(dialog.shownToken(), token->text());
    dialog.findChild<QLineEdit *>(QStringLiteral("sharingAllowed"))->setText(QStringLiteral("192.168.1.0/24, 10.0.0.7"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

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
    QCOMPARE(again.settings().token, saved.sharing.token);
}

void TestSharingDialog::newTokenReplacesTheOld()
{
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
    QTest::newRow("allowed entry is a word") << "sharingAllowed" << "192.168.1.0/24, everyone";
}

void TestSharingDialog::badFieldsKeepTheDialogOpen()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    CSharingDialog dialog;
    dialog.loadSettings();
    dialog.show();
    dialog.findChild<QCheckBox *>(QStringLiteral("sharingEnabled"))->setChecked(true);
    dialog.findChild<QLineEdit *>(field)->setText(text);
    dialog.accept();
    QVERIFY(dialog.isVisible());
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("sharingProblem"));
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(text.split(QStringLiteral(", ")).last()), qPrintable(problem->text()));
    QCOMPARE(CSettingsRecord().sharing.enabled, false);
}

QTEST_MAIN(TestSharingDialog)
#include "tst_csharingdialog.moc"
