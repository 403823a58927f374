#include "app/AskPass.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <cstdio>

int runAskPass(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QInputDialog dialog;
    dialog.setWindowTitle(QString::fromUtf8(BuildConfig::appName));
    dialog.setLabelText(args.value(1));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted) {
        const QString mark = qEnvironmentVariable("QVIO_ASKPASS_DISMISSED");
        if (!mark.isEmpty()) {
            QFile f(mark);
            f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }
        return 1;
    }
    const QByteArray password = dialog.textValue().toUtf8();
    std::fwrite(password.constData(), 1, size_t(password.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
