#include "widgets/cantennabutton.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Unchecked =
    QStringLiteral("QPushButton{color: #999999;border: 1px solid #222222;border-radius: 11px;padding: 5px;"
                   "background: qradialgradient(cx: 0.3, cy: -0.4,fx: 0.3, fy: -0.4,radius: 1.35, stop: 0 #888888, "
                   "stop: 1 #000000);}   ");

QString colourSheet(const QString &lit)
{
    return Unchecked +
           QStringLiteral("QPushButton:checked{color: #333;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, stop: 0 ") +
           lit + QStringLiteral(", stop: 1 #333333);min-width: 80px;}");
}

const QString RedSheet =
    Unchecked +
    QStringLiteral("QPushButton:checked{color: #ffffff;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                   "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, stop: 0 #ff0000, "
                   "stop: 1 #330000);min-width: 80px;}");

// Counts how often a style sheet reaches the widget.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

class TestCAntennaButton : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        CAntennaButton b(nullptr);
        QVERIFY(b.isCheckable());
        QCOMPARE(b.color(), QColor(Qt::white));
        QVERIFY(!b.transmitLook());
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#ffffff")));
    }

    void setColorAppliesColourSheet()
    {
        CAntennaButton b(nullptr);
        b.setColor(Qt::yellow);
        QCOMPARE(b.color(), QColor(Qt::yellow));
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#ffff00")));
    }

    void transmitLook()
    {
        CAntennaButton b(nullptr);
        b.setColor(Qt::yellow);
        b.show(); // style changes reach only a polished widget
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        StyleChangeCounter counter;
        b.installEventFilter(&counter);

        b.setTransmitLook(true);
        QVERIFY(b.transmitLook());
        QCOMPARE(b.styleSheet(), RedSheet);
        const int afterFirst = counter.count;
        QVERIFY(afterFirst > 0);
        b.setTransmitLook(true);
        QCOMPARE(counter.count, afterFirst);

        // setColor replaces the red sheet, and a repeated "on" must not bring it back.
        b.setColor(Qt::cyan);
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#00ffff")));
        b.setTransmitLook(true);
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#00ffff")));

        // Off shows a white-lit face whatever colour was set, until setColor again.
        b.setTransmitLook(false);
        QVERIFY(!b.transmitLook());
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#ffffff")));
        QCOMPARE(b.color(), QColor(Qt::cyan));
        const int afterOff = counter.count;
        b.setTransmitLook(false);
        QCOMPARE(counter.count, afterOff);
        QCOMPARE(b.styleSheet(), colourSheet(QStringLiteral("#ffffff")));
    }

    // A hidden button's text, set before its size is final, is fitted to the size it has when it
    // shows, or on the loop's next turn while it stays hidden; a text that fits keeps the natural font.
    void hiddenButtonIsFittedToItsFinalSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("shrinks");
        const QString longText = QStringLiteral("A rather long antenna name");
        QTest::newRow("long text, shown") << longText << true << true;
        QTest::newRow("long text, stays hidden") << longText << false << true;
        QTest::newRow("short text, shown") << QStringLiteral("A") << true << false;
    }

    void hiddenButtonIsFittedToItsFinalSize()
    {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(bool, shrinks);
        QWidget host;
        host.resize(400, 200);
        auto *button = new CAntennaButton(&host);
        button->setGeometry(0, 0, 300, 100);
        button->setText(text);
        button->setGeometry(0, 0, 60, 40); // the layout's size comes after the text
        if (shown)
            host.show();
        if (shrinks) {
            QTRY_VERIFY(button->fittedPixelSize() > 0);
            const int fitted = button->fittedPixelSize();
            QCoreApplication::processEvents();
            QCOMPARE(button->fittedPixelSize(), fitted); // no fit left over to undo it
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(button->fittedPixelSize(), -1);
        }
        QCOMPARE(button->text(), text);
    }

    // A press the box has not shown yet is drawn in a look of its own: neither lit, unlit nor
    // unknown, the same whether the button is checked or not, and it wins over unknown.
    void askedLookIsItsOwn()
    {
        const auto look = [](bool checked, bool unknown, bool asked) {
            CAntennaButton b(nullptr);
            b.setColor(Qt::yellow);
            b.setText(QStringLiteral("Radio 2"));
            b.resize(90, 50);
            b.setChecked(checked);
            b.setUnknown(unknown);
            b.setAsked(asked);
            return b.grab().toImage();
        };
        const QImage asked = look(false, false, true);
        QCOMPARE(look(true, false, true), asked);
        QCOMPARE(look(false, true, true), asked);
        QVERIFY(asked != look(false, false, false));
        QVERIFY(asked != look(true, false, false));
        QVERIFY(asked != look(false, true, false));
        // Leaving it shows the state the button holds again.
        CAntennaButton b(nullptr);
        b.setText(QStringLiteral("Radio 2"));
        b.resize(90, 50);
        b.setAsked(true);
        b.setAsked(false);
        QCOMPARE(b.grab().toImage(), look(false, false, false));
    }

    void mouseSignalsFollowTheClick()
    {
        CAntennaButton b(nullptr);
        b.resize(80, 30);
        QStringList order;
        connect(&b, &CAntennaButton::onMouseDown, this, [&] { order << "down"; });
        connect(&b, &CAntennaButton::onMouseUp, this, [&] { order << "up"; });
        connect(&b, &QAbstractButton::pressed, this, [&] { order << "pressed"; });
        connect(&b, &QAbstractButton::clicked, this, [&] { order << "clicked"; });

        QTest::mousePress(&b, Qt::LeftButton);
        QCOMPARE(order, QStringList({"pressed", "down"}));
        QTest::mouseRelease(&b, Qt::LeftButton);
        // The base class's click comes before the mouse-up announcement.
        QCOMPARE(order, QStringList({"pressed", "down", "clicked", "up"}));
        QVERIFY(b.isChecked());
    }
};

QTEST_MAIN(TestCAntennaButton)
#include "tst_cantennabutton.moc"
