// File ▸ Make Names Permanent…: the warning, Cancel as the default, the rule
// written and removed in a temporary home, and devices that cannot have one.
#include "app/PermanentNamesDialog.h"

#include "audio/ScriptedHal.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

using PermanentNames::Format;

// Answers the dialog's message boxes in turn, each by its object name.
class Answers {
public:
    // `box` is the object name to wait for. `act` has to close that box, because the dialog's run
    // only goes on once it is closed.
    struct Step {
        QString box;
        std::function<void(QMessageBox*)> act;
    };
    // The run blocks in the message box's own event loop, so the answers must exist before it is
    // called. The timer keeps firing inside that loop and polls every 10 ms for the box that is
    // open.
    explicit Answers(std::deque<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box with another name uses up no step: it stays open and is looked at again on the
            // next tick. The steps therefore fix the order of the boxes as well as their answers.
            if (!box || steps_.empty() || box->objectName() != steps_.front().box)
                return;
            // Copied, since pop_front destroys the element a reference would point to.
            const Step step = steps_.front();
            steps_.pop_front();
            step.act(box);
        });
        timer_.start();
    }
    // Asked after the run has returned: a step still waiting means its box never came up.
    bool done() const { return steps_.empty(); }

private:
    std::deque<Step> steps_;
    // Declared last, so destroyed first: no tick can reach steps_ once it is gone.
    QTimer timer_;
};

// Finds a button by its object name, for those that are not standard buttons. ASSERT_NE returns
// from this function only, not from the test that called it.
void click(QMessageBox* box, const char* button) {
    auto* b = box->findChild<QAbstractButton*>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

class PermanentNamesDialogTest : public TempHomeTest {
protected:
    PermanentNamesDialogTest() {
        hal.ids({40});
        hal.ref(40, Sel::name, QVariant(QStringLiteral("Acme Studio")));
        hal.ref(40, Sel::deviceUID, QVariant(uid));
        // Only input 1 has a name of its own; input 2 has none, which shows in the rule written
        // below.
        hal.ref(40, Sel::elementName, QVariant(QStringLiteral("Kick")), Scope::input, 1);
        hal.ref(40, Sel::alsaNodes,
                QVariant(QVariantList{
                    QVariantMap{{QStringLiteral("name"), QStringLiteral("alsa_input.usb-Acme-00")},
                                {QStringLiteral("capture"), 2},
                                {QStringLiteral("playback"), 0},
                                {QStringLiteral("positions"),
                                 QStringList{QStringLiteral("AUX0"), QStringLiteral("AUX1")}}}}));
    }

    // Declared before dev, whose initialiser reads it.
    const QString uid = QStringLiteral("pw:alsa_card.usb-Acme-00");
    ScriptedHal hal;
    Dev dev{40, QStringLiteral("Acme Studio"), uid, 2, 0, fourCC("usb ")};
};

// The three runs build on each other through the rule file: cancelling leaves none, accepting
// writes it, and the last run needs it there to remove it.
TEST_F(PermanentNamesDialogTest, WarnsAboutPortNamesWritesTheRuleOnlyWhenAskedAndRemovesIt) {
    QString warning;
    bool cancelIsDefault = false;
    {
        // Each run has its own block, so that one set of answers has stopped polling before the
        // next begins.
        Answers answers({{QStringLiteral("permanentNamesDialog"), [&](QMessageBox* box) {
                              warning = box->informativeText();
                              cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
                              box->button(QMessageBox::Cancel)->click();
                          }}});
        EXPECT_EQ(PermanentNamesDialog::run(nullptr, hal, dev, Format::lua), QString());
        EXPECT_TRUE(answers.done());
    }
    EXPECT_TRUE(cancelIsDefault) << "names are not made permanent by pressing Return";
    EXPECT_TRUE(warning.contains(QStringLiteral("port names change")));
    EXPECT_TRUE(warning.contains(QStringLiteral("linked again")));
    EXPECT_TRUE(warning.contains(QStringLiteral("plugged in again or WirePlumber restarts")));
    EXPECT_FALSE(PermanentNames::isWritten(uid));

    QString result;
    {
        Answers answers(
            {{QStringLiteral("permanentNamesDialog"), [](QMessageBox* box) { click(box, "makePermanent"); }},
             {QStringLiteral("permanentNamesResult"), [&](QMessageBox* box) {
                  result = box->informativeText();
                  box->button(QMessageBox::Ok)->click();
              }}});
        EXPECT_TRUE(
            PermanentNamesDialog::run(nullptr, hal, dev, Format::lua).contains(QStringLiteral("permanent")));
        EXPECT_TRUE(answers.done());
    }
    const QString path = PermanentNames::rulePath(Format::lua, uid);
    EXPECT_TRUE(result.contains(path)) << "the user is told where the rule is";
    QFile rule(path);
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(rule.readAll());
    // Unescaped, the text sought is \"Kick\", \"AUX1\" with its backslashes, as the names stand
    // inside a quoted string in the rule. Kick has replaced AUX0, while the unnamed second channel
    // keeps its position, AUX1.
    EXPECT_TRUE(text.contains(QStringLiteral("\\\"Kick\\\", \\\"AUX1\\\"")));

    {
        Answers answers({{QStringLiteral("permanentNamesDialog"),
                          [](QMessageBox* box) { click(box, "removePermanent"); }},
                         {QStringLiteral("permanentNamesResult"),
                          [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }}});
        EXPECT_FALSE(PermanentNamesDialog::run(nullptr, hal, dev, Format::lua).isEmpty());
        EXPECT_TRUE(answers.done());
    }
    EXPECT_FALSE(PermanentNames::isWritten(uid));
}

TEST_F(PermanentNamesDialogTest, ADeviceWithoutCardNodesIsToldItCannotHaveThem) {
    // Takes back the nodes the fixture set up; the rest of the device stays as it was.
    hal.at(40, Sel::alsaNodes).present = false;
    QString message;
    // Only the result box is expected: the question must not come first, as no step would answer
    // it.
    Answers answers({{QStringLiteral("permanentNamesResult"), [&](QMessageBox* box) {
                          message = box->text();
                          box->button(QMessageBox::Ok)->click();
                      }}});
    // Empty, the same as after Cancel.
    EXPECT_EQ(PermanentNamesDialog::run(nullptr, hal, dev, Format::lua), QString());
    EXPECT_TRUE(answers.done());
    EXPECT_EQ(message, QStringLiteral("Names cannot be made permanent for this device."));
    EXPECT_FALSE(PermanentNames::isWritten(uid));
}

} // namespace
