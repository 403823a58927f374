#include "app/AskPass.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The password dialog sudo runs for an installation, driven as a user would:
// it shows sudo's prompt, hides what is typed, gives it back on Enter and
// nothing on Escape.
TEST(AskPass, ThePromptIsShownAndThePasswordTypedIsGivenBack) {
    const QString prompt = QStringLiteral("Quorvel I/O needs your permission to install its update.");
    struct Case {
        const char* name;
        const char* typed;
        Qt::Key finish;
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"typed and confirmed", "s3cret pass", Qt::Key_Return, QStringLiteral("s3cret pass")},
        {"an empty password confirmed", "", Qt::Key_Return, QString()},
        {"dismissed", "s3cret", Qt::Key_Escape, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                shown += label->text();
            auto* line = dialog->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            echo = line->echoMode();
            QTest::keyClicks(line, QString::fromLatin1(c.typed));
            QTest::keyClick(line, c.finish);
        });
        EXPECT_EQ(askPassword(prompt), c.answer);
        EXPECT_EQ(shown, prompt);
        EXPECT_EQ(echo, QLineEdit::Password);
    }
}

} // namespace
