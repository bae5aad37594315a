// The meta-objects of the program's classes: their names, bases, the order of their own signals
// and slots (their indices are part of the interface) and what a cast by name answers.
#include <QMetaMethod>
#include <QTest>

#include "lists/addkey.h"
#include "lists/addserveraddress.h"
#include "portcheck/customtable.h"
#include "portcheck/executor.h"
#include "portcheck/serverportchecker.h"
#include "portcheck/standarddelegate.h"
#include "portcheck/standardtableparallel.h"
#include "room/room.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "video/cvideoview.h"
#include "video/qwinhost.h"

namespace {

std::unique_ptr<QObject> make(const QString& kind) {
    if (kind == QLatin1String("Room"))
        return std::make_unique<Room>(1, nullptr, nullptr);
    if (kind == QLatin1String("CVideoView"))
        return std::make_unique<CVideoView>(nullptr);
    if (kind == QLatin1String("QWinHost"))
        return std::make_unique<QWinHost>(nullptr);
    if (kind == QLatin1String("Executor"))
        return std::make_unique<Executor>(nullptr);
    if (kind == QLatin1String("ServerPortChecker"))
        return std::make_unique<ServerPortChecker>(QString(), nullptr);
    if (kind == QLatin1String("CustomTable"))
        return std::make_unique<CustomTable>(nullptr);
    if (kind == QLatin1String("StandardTableParallel"))
        return std::make_unique<StandardTableParallel>(nullptr, 1, QString());
    if (kind == QLatin1String("StandardDelegate"))
        return std::make_unique<StandardDelegate>(nullptr);
    if (kind == QLatin1String("AddKey"))
        return std::make_unique<AddKey>(nullptr);
    if (kind == QLatin1String("AddServerAddress"))
        return std::make_unique<AddServerAddress>(nullptr);
    return nullptr;
}

// "signal doubleClick()", "slot join(brix::RoomId)": the class's own methods in index order.
QStringList ownMethods(const QMetaObject* meta) {
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const char* type = method.methodType() == QMetaMethod::Signal ? "signal " : "slot ";
        const char* access = method.access() == QMetaMethod::Public ? "" : "non-public ";
        methods << QLatin1String(access) + QLatin1String(type) +
                       QString::fromLatin1(method.methodSignature());
    }
    return methods;
}

}  // namespace

class MetaObjectsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }

    void classesKeepTheirMetaObjects_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QStringList>("casts");

        QTest::newRow("Room") << "Room"
                              << "QObject" << QStringList{"slot join(brix::RoomId)",
                                                          "slot leave()",
                                                          "slot pub()",
                                                          "slot unpub()",
                                                          "slot openAudio()",
                                                          "slot closeAudio()"}
                              << QStringList{"brix::duz::IRoom::IListener"};
        QTest::newRow("CVideoView")
            << "CVideoView"
            << "QWinHost" << QStringList{"signal doubleClick()", "signal click()"}
            << QStringList{"QWinHost"};
        QTest::newRow("QWinHost") << "QWinHost"
                                  << "QWidget" << QStringList() << QStringList();
        QTest::newRow("Executor") << "Executor"
                                  << "QObject"
                                  << QStringList{"slot processFinished(int,QProcess::ExitStatus)",
                                                 "slot processError(QProcess::ProcessError)"}
                                  << QStringList();
        QTest::newRow("ServerPortChecker")
            << "ServerPortChecker"
            << "QDialog" << QStringList{"slot onCheckBtn(bool)", "slot onInputServerAddress()"}
            << QStringList{"ICheckEvent"};
        QTest::newRow("CustomTable") << "CustomTable"
                                     << "QObject" << QStringList() << QStringList{"IExecutorSink"};
        QTest::newRow("StandardTableParallel")
            << "StandardTableParallel"
            << "QObject" << QStringList() << QStringList{"IExecutorSink"};
        QTest::newRow("StandardDelegate") << "StandardDelegate"
                                          << "QItemDelegate" << QStringList() << QStringList();
        QTest::newRow("AddKey") << "AddKey"
                                << "QDialog" << QStringList() << QStringList();
        QTest::newRow("AddServerAddress") << "AddServerAddress"
                                          << "QDialog" << QStringList() << QStringList();
    }

    void classesKeepTheirMetaObjects() {
        QFETCH(QString, kind);
        QFETCH(QString, base);
        QFETCH(QStringList, methods);
        QFETCH(QStringList, casts);
        RunFolder folder;
        QVERIFY(folder.isValid());

        const std::unique_ptr<QObject> object = make(kind);
        QVERIFY(object);
        const QMetaObject* meta = object->metaObject();
        QCOMPARE(QString::fromLatin1(meta->className()), kind);
        QCOMPARE(QString::fromLatin1(meta->superClass()->className()), base);
        QCOMPARE(ownMethods(meta), methods);
        QCOMPARE(meta->propertyCount(), meta->propertyOffset());

        QCOMPARE(object->qt_metacast(kind.toLatin1().constData()),
                 static_cast<void*>(object.get()));
        for (const QString& name : casts)
            QVERIFY2(object->qt_metacast(name.toLatin1().constData()), qPrintable(name));
        QVERIFY(!object->qt_metacast("NoSuchClass"));
    }
};

std::unique_ptr<QObject> makeMetaObjectsTest() {
    return std::make_unique<MetaObjectsTest>();
}

#include "tst_metaobjects.moc"
