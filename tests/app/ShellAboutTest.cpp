/*
 * Checks the About dialog by what a user would see rather than by its exact markup. The credits
 * HTML is loaded into a QTextDocument, and fragments() flattens that into runs of text with their
 * weight and link. The dialog's labels are found by object name, so those names have to stay in
 * step with these tests. The last test needs a window that can become active, as it closes the
 * dialog with real key events.
 */
#include "BuildConfig.h"
#include "app/AboutDialog.h"
#include "app/BackendTexts.h"
#include "app/SystemLook.h"

#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace {

// A run of text with one character format; href is empty where the run is not a link.
struct Fragment {
    QString text;
    bool bold;
    QString href;
};

// Besides collecting the runs in document order, this expects each paragraph to be centred, so a
// caller gets that check too.
std::vector<Fragment> fragments(const QTextDocument& doc) {
    std::vector<Fragment> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // The mask drops the vertical flags, which may be set alongside the horizontal ones.
        EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            out.push_back(
                {f.text(), f.charFormat().fontWeight() >= QFont::Bold, f.charFormat().anchorHref()});
        }
    }
    return out;
}

} // namespace

TEST(ShellAbout, CreditsHaveTheirShape) {
    struct Case {
        const char* address;
        const char* host;
        const char* href;
    };
    for (const Case c :
         {Case{"https://studio.example", "studio.example", "https://studio.example"},
          Case{"studio.example", "studio.example", "https://studio.example"},
          Case{"http://studio.example/about", "studio.example", "https://studio.example/about"}}) {
        SCOPED_TRACE(c.address);
        QTextDocument doc;
        // The credit line holds <, > and & on purpose. If it were not escaped, "<Someone>" would
        // be read as a tag and be absent from the plain text.
        doc.setHtml(aboutCredits(backendTexts(QStringLiteral("simulated")).aboutParagraph,
                                 QStringLiteral("Made by <Someone> & Co"), QString::fromLatin1(c.address)));

        // Breaks inside a paragraph and ends of paragraphs both count as line feeds, so the four
        // lines do not depend on which of them the credits use.
        const QString text = doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Renames the input and output channel labels")));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Clear a label to bring back the driver's original.")));
        EXPECT_EQ(lines[1], QString()); // the blank line
        EXPECT_EQ(lines[2], QStringLiteral("Made by <Someone> & Co"));
        EXPECT_EQ(lines[3], QString::fromLatin1(c.host));

        // The flags start as false, so a credit line or link that is not found fails below. The
        // paragraph's presence is already covered by the check of the first line.
        bool creditBold = false, paragraphBold = false, linked = false;
        for (const Fragment& f : fragments(doc)) {
            if (f.text.contains(QStringLiteral("Made by")))
                creditBold = f.bold && f.href.isEmpty();
            if (f.text.contains(QStringLiteral("Renames")))
                paragraphBold = f.bold;
            // Equality rather than contains(): the link must cover the host and nothing else.
            if (f.text == QString::fromLatin1(c.host))
                linked = f.href == QString::fromLatin1(c.href) && !f.bold;
        }
        EXPECT_TRUE(creditBold);
        EXPECT_FALSE(paragraphBold);
        EXPECT_TRUE(linked);
    }
}

TEST(ShellAbout, DialogShowsNameVersionAndTheBuildsCredits) {
    AboutDialog about(QStringLiteral("Quorvel I/O"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quorvel I/O"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutName"))->text(), QStringLiteral("Quorvel I/O"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
              QStringLiteral("Version %1 (%2)")
                  .arg(QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber)));
    const QLabel* credits = about.findChild<QLabel*>(QStringLiteral("aboutCredits"));
    EXPECT_TRUE(credits->openExternalLinks());
    // The label holds HTML, so the plain credit line has to be escaped the same way before it can
    // be found in it.
    EXPECT_TRUE(credits->text().contains(QString::fromUtf8(BuildConfig::creditLine).toHtmlEscaped()));
    EXPECT_NE(about.findChild<QLabel*>(QStringLiteral("aboutIcon")), nullptr);
}

// Every text of the dialog is sized like the window's texts of the same
// points; the credits carry no size of their own that would override it.
TEST(ShellAbout, TextsUseTheApplicationsPoints) {
    AboutDialog about(QStringLiteral("Quorvel I/O"));
    const QLabel* credits = about.findChild<QLabel*>(QStringLiteral("aboutCredits"));
    const QFont eleven = SystemLook::font(11);
    EXPECT_EQ(credits->font().pixelSize(), eleven.pixelSize());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutVersion"))->font().pixelSize(),
              eleven.pixelSize());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutName"))->font().pixelSize(),
              SystemLook::boldFont(14).pixelSize());

    QTextDocument doc;
    // The document starts from the label's font, so text without a size of its own is measured at
    // the size the label gives it.
    doc.setDefaultFont(credits->font());
    doc.setHtml(credits->text());
    int checked = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it, ++checked) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A size set in the markup, in points or in pixels, would win over the label's font.
            EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize)) << it.fragment().text().toStdString();
            EXPECT_FALSE(f.hasProperty(QTextFormat::FontPixelSize)) << it.fragment().text().toStdString();
            // QFontInfo reports the font actually used, so the comparison is between resolved
            // sizes in pixels.
            EXPECT_EQ(QFontInfo(f.font()).pixelSize(), QFontInfo(eleven).pixelSize());
        }
    }
    // The paragraph, the credit line and the link make at least three runs; without this an empty
    // document would pass.
    EXPECT_GE(checked, 3);
}

TEST(ShellAbout, CtrlWAndEscapeCloseIt) {
    // Each key gets a new dialog, because the previous one has been closed.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::CTRL | Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        AboutDialog about(QStringLiteral("Quorvel I/O"));
        about.show();
        about.activateWindow();
        // Shortcuts fire in the active window, so the key is sent after activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(about.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}
