// The TestCheck class, its slots defined by theme in tst_check*.cpp: the command line and
// credential files here, the reports and the verdict, the exporter, and whole runs.
#pragma once

#include <QtTest>

// A file readable and writable by its owner only, plus `extra`.
inline bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions extra = {}) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | extra);
}

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void options_data();
    void options();
    void credentialFile_data();
    void credentialFile();
    void credentialFileAccessList_data();
    void credentialFileAccessList();
    void planTargetsTakeTheRelayPorts();
    void resultCodes();
    void relayReports_data();
    void relayReports();
    void roomGrace_data();
    void roomGrace();
    void pathLabels_data();
    void pathLabels();
    void verdict_data();
    void verdict();
    void thresholdRanges_data();
    void thresholdRanges();
    void outputsKeepTheirSyntax();
    void detailLinesStayLines_data();
    void optionLikeServerHostNeverProbed_data();
    void optionLikeServerHostNeverProbed();
    void wholeRunPrintsOnlyItsOwnLines();
    void badSetupIsUnknownAndContactsNothing_data();
    void exporterConfig_data();
    void exporterConfig();
    void moduleRoundTrip_data();
    void moduleRoundTrip();
    void helpNamesEveryOption();
    void checkProcessOutcome_data();
    void checkProcessOutcome();
    void badSetupIsUnknownAndContactsNothing();
    void detailLinesStayLines();

private:
    QTemporaryDir dir;
};
