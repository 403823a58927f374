/*
 * Asks for a password in a modal dialog and reports the outcome through standard output and the
 * exit code. runAskPass() creates the QApplication the dialog needs, then prints the password and
 * returns 0, or prints nothing and returns 1.
 */
#include "app/AskPass.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <cstdio>

std::optional<QString> askPassword(const QString& prompt) {
    QInputDialog dialog;
    dialog.setObjectName(QStringLiteral("askPass"));
    dialog.setWindowTitle(QString::fromUtf8(BuildConfig::appName));
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    // An accepted but empty line is still a value, an empty string, and not nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

int runAskPass(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto password = askPassword(QCoreApplication::arguments().value(1));
    if (!password) {
        const QString mark = qEnvironmentVariable("QVIO_ASKPASS_DISMISSED");
        if (!mark.isEmpty()) {
            // NewOnly makes the open fail if the file already exists, which leaves that file
            // untouched.
            QFile f(mark);
            f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }
        return 1;
    }
    const QByteArray bytes = password->toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
