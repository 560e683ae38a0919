/*
 * Drives the serial port chooser through its form objects and checks what it lists, returns and
 * paints. Widgets are found by object name, so the tests depend on the names in the form and not
 * on private members. Tests that need known ports either replace the rows by hand or pass in the
 * port table of DevFixture, which builds a throwaway device tree with by-id links. Tests that call
 * exec() queue the click or key with a timer first, because exec() does not return until the
 * dialog has finished.
 */
#include "dialogs/cserialportselectiondialog.h"

#include "dialogs/cserialportitemdelegate.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Searches all descendants for the type and name together. A miss ends the whole run through
// qFatal, so callers use the result without a null check. The object still belongs to the dialog.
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

// A small /dev: two USB adapters with their udev by-id links, a built-in port without one, a
// link whose adapter has gone and a stray plain file.
struct DevFixture
{
    // Deletes the whole tree with the fixture, so paths taken from it are good only while the
    // fixture lives.
    QTemporaryDir root;
    QString dev(const QString &name) const { return root.path() + QStringLiteral("/dev/") + name; }
    QString byId() const { return root.path() + QStringLiteral("/dev/serial/by-id"); }

    DevFixture()
    {
        // Creates the levels in between as well, so dev exists before the files below are opened
        // in it.
        QDir(root.path()).mkpath(QStringLiteral("dev/serial/by-id"));
        // Empty plain files stand in for device nodes; being there is enough to give the links a
        // target.
        for (const char *name : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
            QFile f(dev(QLatin1String(name)));
            f.open(QIODevice::WriteOnly);
        }
        const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        // A relative target is resolved from the link's own directory: from dev/serial/by-id, two
        // levels up is dev, which gives dev/ttyUSB0.
        QFile::link(QStringLiteral("../../ttyUSB0"), byId() + QLatin1Char('/') + ftdi); // as udev makes it
        QFile::link(dev(QStringLiteral("ttyUSB1")), byId() + QStringLiteral("/usb-Prolific_PL2303-if00-port0"));
        // No ttyUSB7 file is created above, so this link dangles.
        QFile::link(QStringLiteral("../../ttyUSB7"), byId() + QStringLiteral("/usb-gone-if00-port0"));
        QFile stray(byId() + QStringLiteral("/README"));
        stray.open(QIODevice::WriteOnly);
    }

    // An entry holds the name, device path, description and serial number. The built-in port has
    // neither of the last two, and ttyUSB1 has no serial number, so empty columns are covered too.
    QList<CSerialPortSelectionDialog::Port> ports() const
    {
        return {{QStringLiteral("ttyS0"), dev(QStringLiteral("ttyS0")), QString(), QString()},
                {QStringLiteral("ttyUSB0"), dev(QStringLiteral("ttyUSB0")), QStringLiteral("FT232R USB UART"),
                 QStringLiteral("A50285BI")},
                {QStringLiteral("ttyUSB1"), dev(QStringLiteral("ttyUSB1")), QStringLiteral("USB-Serial Controller"),
                 QString()}};
    }
};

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
        // Equal minimum and maximum heights pin the frame at 30 pixels whatever the layout does.
        QCOMPARE(child<QFrame>(&dlg, "frame")->minimumHeight(), 30);
        QCOMPARE(child<QFrame>(&dlg, "frame")->maximumHeight(), 30);
    }

    void listsThePortsInSystemOrder()
    {
        // The expected names are read from the machine at run time. Without ports both lists are
        // empty and the comparison still holds.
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
        // Drops the machine's own ports, so there is no row that could become current on any host.
        list(&dlg)->clear();
        // A zero timer fires once the event loop runs, which here is the loop inside exec().
        QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(okButton(&dlg), Qt::LeftButton); });
        QTimer::singleShot(10000, &dlg, &QDialog::reject); // never hang on the modal loop
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.selectedPort(), QString());
    }

    void clickedPortIsReturned()
    {
        // Shown with show() and not exec(), so the clicks and checks below run one after the other
        // without timers.
        CSerialPortSelectionDialog dlg(nullptr);
        QListWidget *items = list(&dlg);
        items->clear();
        items->addItems({QStringLiteral("COM1"), QStringLiteral("COM4")});
        dlg.show();
        // The click position comes from the laid out rows, so the window has to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Item rectangles are in viewport coordinates, so the click must go to the viewport and
        // not to the list widget around it.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier,
                          items->visualItemRect(items->item(1)).center());
        // The pick can be read before Ok is pressed.
        QCOMPARE(dlg.selectedPort(), QStringLiteral("COM4"));
        // The spy counts only signals sent after it is made, so it has to come before the click.
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        QTest::mouseClick(okButton(&dlg), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void stableNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("relative udev link") << "ttyUSB0" << QStringList{"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
        QTest::newRow("absolute link") << "ttyUSB1" << QStringList{"usb-Prolific_PL2303-if00-port0"};
        QTest::newRow("built-in port") << "ttyS0" << QStringList{};
        // A link to ttyUSB7 does exist, but its target does not, so no name is expected.
        QTest::newRow("no such device") << "ttyUSB7" << QStringList{};
    }
    void stableNames()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, names);
        const DevFixture fixture;
        QVERIFY(fixture.root.isValid());
        QStringList expected;
        // The result holds full paths, not bare link names: the fixture's by-id directory, a slash
        // and the name.
        for (const QString &name : names)
            expected << fixture.byId() + QLatin1Char('/') + name;
        QCOMPARE(CSerialPortSelectionDialog::stableNames(fixture.dev(device), fixture.byId()), expected);
        // Without the directory (no USB adapter ever plugged in) there are none.
        QCOMPARE(CSerialPortSelectionDialog::stableNames(fixture.dev(device), fixture.root.path() + "/none"),
                 QStringList());
    }

    // The names stay as they were, each followed by its by-id names; what the system says about
    // a port stands beside it, and the chosen row's text is what the dialog returns.
    void detailsAndStableNamesBesideThePorts()
    {
        const DevFixture fixture;
        CSerialPortSelectionDialog dlg(fixture.ports(), fixture.byId(), nullptr);
        QListWidget *items = list(&dlg);
        const QString ftdi = fixture.byId() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        const QString prolific = fixture.byId() + QStringLiteral("/usb-Prolific_PL2303-if00-port0");
        // Three ports and two live links give five rows, each link right below its port and
        // repeating that port's serial number. The dangling link and the README add no row.
        const QList<QStringList> expected{
            {"ttyS0", "", ""},
            {"ttyUSB0", "FT232R USB UART", "A50285BI"},
            {ftdi, "stable name of ttyUSB0", "A50285BI"},
            {"ttyUSB1", "USB-Serial Controller", ""},
            {prolific, "stable name of ttyUSB1", ""},
        };
        QCOMPARE(items->count(), expected.size());
        for (int row = 0; row < items->count(); ++row)
            QCOMPARE(CSerialPortItemDelegate::columnTexts(items->model()->index(row, 0)), expected.at(row));
        QCOMPARE(items->currentItem(), nullptr);

        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Wider for the long by-id rows, as far as the screen allows.
        auto *delegate = static_cast<CSerialPortItemDelegate *>(items->itemDelegate());
        QVERIFY(dlg.width() > 400);
        // Either the longest row fits in the viewport, or the dialog has grown to the screen's
        // width less 40 pixels.
        QVERIFY(items->viewport()->width() >= delegate->rowWidth() ||
                dlg.width() >= dlg.screen()->availableGeometry().width() - 40);

        // The details are painted: ink in ttyUSB0's description and serial columns, none in the
        // serial column of ttyUSB1, which has no serial number.
        const QImage image = items->viewport()->grab().toImage();
        // Counts the pixels of one cell that are not in its commonest colour. A cell wholly
        // outside the image gives an empty rectangle, so the loops do not run and the result is 0.
        auto inkIn = [&](int row, int column) {
            // Rows are as wide as the longest name, which may reach past the viewport.
            const QRect cell =
                delegate->columnRect(items->visualItemRect(items->item(row)), column).intersected(image.rect());
            // Ink: whatever differs from the cell's commonest colour.
            QHash<QRgb, int> colours;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    ++colours[image.pixel(x, y)];
            // With 90 background pixels and 10 text pixels, ink adds up to 100 and most is 90,
            // which leaves 10. A cell of one colour leaves 0.
            int ink = 0;
            int most = 0;
            for (int n : qAsConst(colours)) {
                ink += n;
                most = qMax(most, n);
            }
            ink -= most;
            return ink;
        };
        // Row 1 is ttyUSB0. Its by-id name takes row 2, so ttyUSB1 is row 3.
        QVERIFY(inkIn(1, 1) > 0);
        QVERIFY(inkIn(1, 2) > 0);
        QCOMPARE(inkIn(3, 2), 0);

        // Row 2 is a by-id row, so the full link path is expected back and not ttyUSB0.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier,
                          items->visualItemRect(items->item(2)).center());
        QTest::mouseClick(okButton(&dlg), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.selectedPort(), ftdi);
    }

    // Whatever the font size (fractional advances included) and however narrow the dialog, every port
    // name reads whole: its column holds its exact width, and only the details are elided.
    void portNamesAreNeverElided_data()
    {
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<int>("dialogWidth");
        // Unhinted, at sizes between whole points: advances with fractions, as on many desktops.
        QTest::addColumn<bool>("builtInOnly");
        // Twelve sizes, from 7.3 to 7.3 + 0.61 * 11 = 14.01 points. A width of 0 leaves the dialog
        // at its own width.
        for (int k = 0; k < 12; ++k)
            QTest::addRow("%.2f pt, built-in ports", 7.3 + 0.61 * k) << 7.3 + 0.61 * k << 0 << true;
        QTest::newRow("by-id names") << 10.3 << 0 << false;
        QTest::newRow("by-id names, narrow dialog") << 10.3 << 160 << false;
    }

    void portNamesAreNeverElided()
    {
        QFETCH(double, pointSize);
        QFETCH(int, dialogWidth);
        QFETCH(bool, builtInOnly);
        const DevFixture fixture;
        QList<CSerialPortSelectionDialog::Port> ports = fixture.ports();
        // The built-in case keeps two short names and a directory that does not exist, so no long
        // by-id row takes part. The other case has both by-id rows and adds a longer plain name.
        if (builtInOnly)
            ports = {ports.at(0),
                     {QStringLiteral("ttyS1"), fixture.dev(QStringLiteral("ttyS1")), QString(), QString()}};
        else
            ports.append({QStringLiteral("ttyACM10"), fixture.dev(QStringLiteral("ttyACM10")), QString(), QString()});
        CSerialPortSelectionDialog dlg(
            ports, builtInOnly ? fixture.root.path() + QStringLiteral("/none") : fixture.byId(), nullptr);
        QFont font = dlg.font();
        font.setPointSizeF(pointSize);
        font.setHintingPreference(QFont::PreferNoHinting);
        dlg.setFont(font);
        QListWidget *items = list(&dlg);
        auto *delegate = static_cast<CSerialPortItemDelegate *>(items->itemDelegate());
        // Measures the columns for the font set just above, before any cell is compared with a
        // text width.
        delegate->fitColumns(items->model(), items->font());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (dialogWidth > 0)
            dlg.resize(dialogWidth, dlg.height());
        // A window system may apply a resize late, so this polls for up to 5 seconds. The slack of
        // 100 pixels allows for a minimum width above the one asked for: 160 passes at up to 260.
        QTRY_VERIFY_WITH_TIMEOUT(dialogWidth == 0 || dlg.width() <= dialogWidth + 100, 5000);
        const QFontMetrics metrics = items->fontMetrics();
        for (int row = 0; row < items->count(); ++row) {
            const QString name = items->item(row)->text();
            const QRect rowRect = items->visualItemRect(items->item(row));
            // Rounds up because cells have whole pixel widths: a name 41.2 pixels wide needs 42.
            const int nameWidth = int(std::ceil(QFontMetricsF(items->font()).horizontalAdvance(name)));
            const QRect cell = delegate->columnRect(rowRect, 0, nameWidth);
            // elidedText gives the text back unchanged only if it fits the width.
            QCOMPARE(metrics.elidedText(name, Qt::ElideMiddle, cell.width()), name);
            QVERIFY2(cell.width() >= QFontMetricsF(items->font()).horizontalAdvance(name), qPrintable(name));
            // Names that fit the shared column read whole in it.
            if (nameWidth <= (rowRect.width() - 8) * 2 / 5) {
                // Shared column limit, by example: a row 408 pixels wide gives (408 - 8) * 2 / 5 =
                // 160, so names up to 160 pixels are also checked without passing their own width.
                const QRect shared = delegate->columnRect(rowRect, 0);
                QCOMPARE(metrics.elidedText(name, Qt::ElideMiddle, shared.width()), name);
            }
            // The details start after the whole name.
            QVERIFY(delegate->columnRect(rowRect, 1, nameWidth).left() > cell.right());
        }
        if (dialogWidth > 0) // a row narrower than the longest name scrolls instead
            QVERIFY(items->horizontalScrollBar()->maximum() > 0);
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
        // Runs inside exec(); the key press and the window close must both end it with Rejected.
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

// The class is declared in a .cpp file, so its moc output has to be included below for it to link.
QTEST_MAIN(TestCSerialPortSelectionDialog)
#include "tst_cserialportselectiondialog.moc"
