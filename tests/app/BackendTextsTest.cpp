/*
 * Checks the wording that backendTexts() returns for a backend's name. The first test runs the
 * help and about texts of several backends through the same rules: no words of the other platform,
 * the right programs named, fixed openings and endings, and a length close to the reference texts
 * here. The second measures the help text with font metrics, without opening a window.
 */
#include "app/BackendTexts.h"
#include "app/SystemLook.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The texts as the description words them for the other platform: the ones
// for this platform keep their shape and about their length.
const QString kOtherHelp = QStringLiteral(
    "Labels are saved on this Mac and appear in every app: Logic, Pro Tools, SonoBus, Audio MIDI Setup. "
    "Clear a label to bring back the driver's original.");
const QString kOtherAbout = QStringLiteral(
    "Renames the input and output channel labels of any audio interface on your Mac, from hardware "
    "interfaces "
    "like a PreSonus Quantum to virtual devices like BlackHole. Your labels are saved on this Mac and show "
    "up "
    "in every app, including Logic Pro, Pro Tools, SonoBus and Audio MIDI Setup. Clear a label to bring back "
    "the driver's original.");

// Allows a fifth either way, in whole characters: a reference of 200 characters accepts 160 to
// 240. Multiplying before dividing keeps the integer division from losing more than a fraction of
// one character.
void expectSimilarLength(const QString& text, const QString& other) {
    EXPECT_GE(text.size(), other.size() * 8 / 10) << text.toStdString();
    EXPECT_LE(text.size(), other.size() * 12 / 10) << text.toStdString();
}

} // namespace

TEST(BackendTexts, SayThisComputerAndNameWhatIsTrueForTheBackend) {
    struct Case {
        const char* backend;
        std::vector<const char*> named; // what each text names
    };
    // The last row is a name that stands for no known backend; it must get the same wording as the
    // simulated devices.
    const Case cases[] = {
        {"jack", {"Ardour", "QjackCtl", "Patchage"}},
        {"pipewire", {"Ardour", "QjackCtl", "Patchage"}},
        {"simulated", {"every program that reads the simulated devices"}},
        {"something else", {"every program that reads the simulated devices"}},
    };
    // The word boundaries matter: "app" and "apps" are refused, while "appear", which the help
    // text must contain, passes.
    const QRegularExpression otherPlatform(
        QStringLiteral(R"(\bMac\b|Logic|Pro Tools|Audio MIDI Setup|BlackHole|\bapps?\b|SonoBus)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        const BackendTexts t = backendTexts(QString::fromLatin1(c.backend));
        for (const QString& text : {t.help, t.aboutParagraph}) {
            EXPECT_FALSE(otherPlatform.match(text).hasMatch()) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("this computer"))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("Clear a label to bring back the driver's original.")));
            for (const char* name : c.named)
                EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name << " in " << text.toStdString();
        }
        EXPECT_TRUE(t.help.startsWith(QStringLiteral("Labels are saved on this computer and appear in ")));
        EXPECT_TRUE(t.aboutParagraph.startsWith(QStringLiteral(
            "Renames the input and output channel labels of any audio interface on this computer, "
            "from hardware interfaces like a PreSonus Quantum to virtual devices like ")));
        expectSimilarLength(t.help, kOtherHelp);
        expectSimilarLength(t.aboutParagraph, kOtherAbout);
    }
}

// The help text has a box of 398 × 40 points under the table, in the 11-point font.
TEST(BackendTexts, HelpFitsItsBox) {
    const QFontMetrics metrics(SystemLook::font(11));
    for (const char* backend : {"jack", "pipewire", "simulated"}) {
        const QString help = backendTexts(QString::fromLatin1(backend)).help;
        // The width is the box's own, but the height of 1000 leaves room to wrap freely, so the
        // result is the height the text really needs.
        const QRect needed = metrics.boundingRect(QRect(0, 0, 398, 1000), Qt::TextWordWrap, help);
        EXPECT_LE(needed.height(), 40) << backend;
    }
}
