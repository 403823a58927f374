/*
 * Runs the real update dialogs and checks what they show and report. An alert blocks in its own
 * event loop, so each test queues a zero-delay timer first; that timer fires inside the loop,
 * reads the open message box and clicks a button, which lets the alert return. The progress panel
 * does not block, so its test inspects it directly between calls.
 */
#include "app/UpdateDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the next modal message box by clicking the button with `title`,
// after noting what it shows.
void answerWith(const QString& title, QString* text, QString* informative, QStringList* buttons) {
    // The pointers are copied into the lambda and written later, so what they point to must
    // outlive the alert call that follows.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *text = box->text();
        *informative = box->informativeText();
        for (QAbstractButton* b : box->buttons())
            buttons->append(b->text().remove(QLatin1Char('&')));
        // Clicking ends the box, so everything is recorded before this loop. If no button matches
        // the title nothing is clicked, and the alert keeps waiting.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove(QLatin1Char('&')) == title)
                b->click();
        }
    });
}

} // namespace

TEST(UpdateDialogs, AlertsShowTheirTextsAndReportTheButton) {
    UpdateDialogs dialogs;
    QString text, informative;
    QStringList buttons;
    answerWith(QStringLiteral("Not Now"), &text, &informative, &buttons);
    // The result is the button's position in the list passed in: "Not Now" is second, so 1.
    EXPECT_EQ(dialogs.alert({QStringLiteral("A new version of Quorvel I/O is available"),
                             QStringLiteral("Version 2"),
                             {QStringLiteral("Update Now"), QStringLiteral("Not Now")}}),
              1);
    EXPECT_EQ(text, QStringLiteral("A new version of Quorvel I/O is available"));
    EXPECT_EQ(informative, QStringLiteral("Version 2"));
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.contains(QStringLiteral("Update Now")));

    // The helper appends to this list, so labels from the previous alert would otherwise remain.
    buttons.clear();
    answerWith(QStringLiteral("Update Now"), &text, &informative, &buttons);
    EXPECT_EQ(dialogs.alert({QStringLiteral("A"),
                             QStringLiteral("B"),
                             {QStringLiteral("Update Now"), QStringLiteral("Not Now")}}),
              0);

    buttons.clear();
    answerWith(QStringLiteral("OK"), &text, &informative, &buttons);
    // With no buttons given, the box still offers a single OK, which reports 0.
    EXPECT_EQ(dialogs.alert(
                  {QStringLiteral("Quorvel I/O is up to date"), QStringLiteral("You have version 1"), {}}),
              0);
    EXPECT_EQ(buttons, QStringList({QStringLiteral("OK")}));
}

TEST(UpdateDialogs, ProgressPanelIsSmallUnclosableAndReused) {
    UpdateDialogs dialogs;
    dialogs.showProgress(QStringLiteral("Downloading the update…"));
    QDialog* panel = dialogs.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(340, 90));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Quorvel I/O"));
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowCloseButtonHint);
    auto* label = panel->findChild<QLabel*>(QStringLiteral("updateStatus"));
    auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("updateProgress"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Downloading the update…"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0); // indeterminate
    // Both rectangles are measured with y growing downwards, so this places the label wholly above
    // the bar.
    EXPECT_LT(label->geometry().bottom(), bar->geometry().top());

    // Escape does not dismiss it while an update runs.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    // It never keeps the application from quitting.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_QuitOnClose));
    // Unlike Escape, a call to close() is accepted, so the next progress message has to cope with
    // a panel that was closed.
    EXPECT_TRUE(panel->close());
    dialogs.showProgress(QStringLiteral("Downloading the update…"));

    dialogs.hideProgress();
    EXPECT_FALSE(panel->isVisible());
    dialogs.showProgress(QStringLiteral("Checking the update…"));
    // The same panel comes back after both a close and a hide, which is why the label fetched
    // earlier can still be read below.
    EXPECT_EQ(dialogs.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Checking the update…"));
}

// Versions and notes come from the update service: markup in them is shown
// as written, and their line breaks stay.
TEST(UpdateDialogs, TextsFromTheServiceAreShownAsPlainText) {
    UpdateDialogs dialogs;
    QList<Qt::TextFormat> formats;
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // A message box can hold labels without text, such as the one for its icon; only the
            // two carrying the alert's words count.
            if (!label->text().isEmpty()) {
                formats << label->textFormat();
                shown << label->text();
            }
        }
        // Whichever button comes first will do, since the answer is not checked here; without a
        // click the alert would not return.
        box->buttons().constFirst()->click();
    });
    const QString informative =
        QStringLiteral("Version 2.1 <b>beta</b> is ready (you have 1.0).\n\n<i>Notes</i>\nline");
    dialogs.alert({QStringLiteral("A <b>new</b> version"), informative, {}});
    // Stops here if the timer collected nothing, because the loop over the formats would pass on
    // an empty list.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.contains(informative));
    // A label returns its source string whether or not it renders the tags, so the text comparison
    // alone would not show that markup is left uninterpreted.
    for (Qt::TextFormat f : formats)
        EXPECT_EQ(f, Qt::PlainText);
}
