#include "dialogs/cserialportselectiondialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QtTest>

namespace {

template <typename T> T *child(QObject *dlg, const char *name)
{
    T *w = dlg->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("missing form object %s", name);
    return w;
}

QListWidget *list(QObject *dlg)
{
    return child<QListWidget>(dlg, "listWidget");
}
QPushButton *okButton(QObject *dlg)
{
    return child<QPushButton>(dlg, "okButton");
}

} // namespace

class TestCSerialPortSelectionDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        CSerialPortSelectionDialog dlg(nullptr);
        QCOMPARE(dlg.objectName(), QStringLiteral("CSerialPortSelectionDialog"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Serial Port Selection"));
        QCOMPARE(dlg.size(), QSize(400, 179));
        QCOMPARE(child<QLabel>(&dlg, "label")->text(), QStringLiteral("Select a Serial Port bellow:"));
        QCOMPARE(okButton(&dlg)->text(), QStringLiteral("Ok"));
        QCOMPARE(child<QFrame>(&dlg, "frame")->minimumHeight(), 30);
        QCOMPARE(child<QFrame>(&dlg, "frame")->maximumHeight(), 30);
    }

    void listsThePortsInSystemOrder()
    {
        QStringList expected;
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &port : ports)
            expected << port.portName();

        CSerialPortSelectionDialog dlg(nullptr);
        QStringList shown;
        for (int i = 0; i < list(&dlg)->count(); ++i)
            shown << list(&dlg)->item(i)->text();
        QCOMPARE(shown, expected);
        // Nothing is picked for the operator.
        QCOMPARE(list(&dlg)->currentItem(), nullptr);
    }

    void okWithoutAPickGivesAnEmptyName()
    {
        CSerialPortSelectionDialog dlg(nullptr);
        list(&dlg)->clear();
        QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(okButton(&dlg), Qt::LeftButton); });
        QTimer::singleShot(10000, &dlg, &QDialog::reject); // never hang on the modal loop
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.selectedPort(), QString());
    }

    void clickedPortIsReturned()
    {
        CSerialPortSelectionDialog dlg(nullptr);
        QListWidget *items = list(&dlg);
        items->clear();
        items->addItems({QStringLiteral("COM1"), QStringLiteral("COM4")});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier,
                          items->visualItemRect(items->item(1)).center());
        QCOMPARE(dlg.selectedPort(), QStringLiteral("COM4"));
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        QTest::mouseClick(okButton(&dlg), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void closingRejects_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("escape") << true;
    }
    void closingRejects()
    {
        QFETCH(bool, escape);
        CSerialPortSelectionDialog dlg(nullptr);
        QTimer::singleShot(0, &dlg, [&] {
            if (escape)
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                dlg.close();
        });
        QTimer::singleShot(10000, &dlg, &QDialog::accept); // a hang shows up as a wrong result
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestCSerialPortSelectionDialog)
#include "tst_cserialportselectiondialog.moc"
