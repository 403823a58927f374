#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// A private home for one test: XDG_CONFIG_HOME, XDG_STATE_HOME and the
// QVIO_* variables point into a fresh temporary folder, and everything is put
// back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    // Writes `bytes` to a file under the home (creating folders) and returns its path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    void setEnv(const char* name, const QString& value);
    void unsetEnv(const char* name);

private:
    void remember(const char* name);

    QTemporaryDir dir_;
    QMap<QByteArray, std::optional<QByteArray>> saved_;
};

// gtest fixture owning a TempHome.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

// Path of the built program, for tests that run it as a process.
QString programPath();

// Makes a process the test starts end with the test program, also when the
// test program crashes.
void endWithThisProcess(QProcess& process);
