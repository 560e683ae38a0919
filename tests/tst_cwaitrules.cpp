// A broken wait rule, in a program of its own (this executable started again with --break): with
// the strict switch it ends the program naming the call site; without it the program goes on and
// says so once per call site.
#include <QtTest>

#include <QProcess>

#include "device/link/cwaitrules.h"

namespace {
constexpr const char *BreakArgument = "--break";

void breakTwiceFromOneSite()
{
    for (int i = 0; i < 2; ++i)
        CWaitRules::broken("the rule under test", CWaitRules::Site::here());
}
// The line of the call above, which the message must name (not a line of the rule's own code).
constexpr int BreakLine = __LINE__ - 3;
} // namespace

class TestWaitRules : public QObject
{
    Q_OBJECT

private slots:
    void brokenRule_data();
    void brokenRule();
};

void TestWaitRules::brokenRule_data()
{
    QTest::addColumn<bool>("strict");
    QTest::newRow("strict: the program ends") << true;
    QTest::newRow("lenient: one line per call site") << false;
}

void TestWaitRules::brokenRule()
{
    QFETCH(bool, strict);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(CWaitRules::StrictVariable));
    if (strict)
        environment.insert(QString::fromLatin1(CWaitRules::StrictVariable), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(BreakArgument)});
    QVERIFY(program.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.readAllStandardError());
    const QString site = QStringLiteral("tst_cwaitrules.cpp:%1").arg(BreakLine);
    QVERIFY2(output.contains(QStringLiteral("the rule under test")), qPrintable(output));
    QVERIFY2(output.contains(site), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("breakTwiceFromOneSite")), qPrintable(output));
    if (strict) {
        QVERIFY(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0);
        QVERIFY2(!output.contains(QStringLiteral("went on")), qPrintable(output));
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(output.count(QStringLiteral("the rule under test")), 1);
        QVERIFY2(output.contains(QStringLiteral("went on")), qPrintable(output));
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], BreakArgument) == 0) {
        QCoreApplication application(argc, argv);
        breakTwiceFromOneSite();
        std::fprintf(stderr, "went on\n");
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestWaitRules test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cwaitrules.moc"
