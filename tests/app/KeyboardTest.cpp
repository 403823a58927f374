// Labelling from the keyboard: key sequences typed into the real window and
// the labels they leave in the HAL.
#include "WindowFixture.h"

#include "app/FilterField.h"
#include "editor/history/LabelHistory.h"
#include "labels/Originals.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// One thing the user does: a key with its modifiers, or a text typed.
struct Key {
    // A non-empty text wins: send() then ignores key and modifiers. With an empty text the key is
    // clicked.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};

Key k(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {key, modifiers, {}};
}
Key t(const char* text) {
    return {Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(text)};
}

// Sends it where the keyboard focus is. Text goes as key events that carry
// it, so letters beyond ASCII arrive as a keyboard would send them.
void send(const Key& key) {
    // Focus is looked up when the key is sent, so a sequence follows it from the table into the
    // label field and back.
    QWidget* target = QApplication::focusWidget();
    // A fatal assertion in a helper returns from send() alone; the calling test carries on with
    // its next key.
    ASSERT_TRUE(target) << "nothing has the keyboard focus";
    if (key.text.isEmpty()) {
        QTest::keyClick(target, key.key, key.modifiers);
    } else {
        // One press and release per UTF-16 unit, with the focus asked for again each time, so if a
        // handler moves it midway the rest of the text goes to the new widget.
        for (QChar c : key.text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
        }
    }
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(WindowTest, KeySequencesLabelTheChannels) {
    struct Case {
        const char* name;
        int startRow; // clicked first
        std::vector<Key> keys;
        std::vector<const char*> labels; // Input 1 to 4 afterwards
    };
    // In the fourth case, Return stores Vox on Input 1 and opens Input 2, and Shift+Tab goes back.
    // One Backspace empties the field, so reopening must have selected its whole text. Return on
    // the empty field restores "Mic 1" and moves on to Input 2 for "Bass"; Escape then closes
    // Input 3 unchanged.
    const Case cases[] = {
        {"F2, then Enter after each label walks down the channels",
         0,
         {k(Qt::Key_F2), t("Kick"), k(Qt::Key_Return), t("Snare"), k(Qt::Key_Enter), t("Hat"),
          k(Qt::Key_Return), t("Tom"), k(Qt::Key_Return)},
         {"Kick", "Snare", "Hat", "Tom"}},
        {"Enter starts editing; Escape cancels; arrows move; any letters",
         0,
         {k(Qt::Key_Return), t("Nope"), k(Qt::Key_Escape), k(Qt::Key_Down), k(Qt::Key_Down), k(Qt::Key_F2),
          t("Äußere Röhre"), k(Qt::Key_Return), t("Never"), k(Qt::Key_Escape)},
         {"Mic 1", "Mic 2", "Äußere Röhre", "Line 4"}},
        {"Tab goes on, Shift+Tab goes back",
         1,
         {k(Qt::Key_F2), t("B"), k(Qt::Key_Tab), t("C"), k(Qt::Key_Backtab, Qt::ShiftModifier), t("B2"),
          k(Qt::Key_Tab), k(Qt::Key_Escape)},
         {"Mic 1", "B2", "C", "Line 4"}},
        {"an emptied label comes back as the driver's",
         0,
         {k(Qt::Key_F2), t("  Vox  "), k(Qt::Key_Return), k(Qt::Key_Backtab, Qt::ShiftModifier),
          k(Qt::Key_Backspace), k(Qt::Key_Return), t("Bass"), k(Qt::Key_Return), k(Qt::Key_Escape)},
         {"Mic 1", "Bass", "Line 3", "Line 4"}},
        {"Enter on the last channel closes the field",
         3,
         {k(Qt::Key_F2), t("Last"), k(Qt::Key_Return), k(Qt::Key_Down), t("x")},
         {"Mic 1", "Mic 2", "Line 3", "Last"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework also runs SetUp() before the body and TearDown() after it, so both
        // must bear being called twice in a row.
        SetUp();
        launch();
        pick(q("usb-1"), 0);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(c.startRow, 0));
        for (const Key& key : c.keys)
            send(key);
        settle();
        // Channels count from 1, table rows and the labels list from 0.
        for (int ch = 1; ch <= 4; ++ch)
            EXPECT_EQ(CA::name(hal(), 40, Scope::input, ch), q(c.labels[static_cast<std::size_t>(ch - 1)]))
                << "Input " << ch;
        // Labels nobody typed stay the driver's.
        const Originals::CustomNames customs = Originals::customNames(hal().settingsPath(), q("usb-1"), true);
        for (int ch = 1; ch <= 4; ++ch) {
            // A label counts as typed if it differs from the Orig column. Input 1 of the fourth
            // case was edited but ends as "Mic 1", so it must not be stored as custom.
            const bool typed =
                q(c.labels[static_cast<std::size_t>(ch - 1)]) != cellText(ch - 1, Column::Orig);
            EXPECT_EQ(customs.contains(ch), typed) << "Input " << ch;
        }
        // The path is taken before TearDown(), while hal() can still be asked. Removing the file
        // keeps this case's labels out of the next one, which uses the same device.
        const QString settings = hal().settingsPath();
        TearDown();
        QFile::remove(settings);
    }
}

// Sixty-four channels labelled, and the last one undone, without the mouse.
TEST_F(WindowTest, SixtyFourChannelsFromTheKeyboardAlone) {
    QByteArray labels = "[";
    for (int ch = 1; ch <= 64; ++ch)
        labels += (ch > 1 ? ", \"Out " : "\"Out ") + QByteArray::number(ch) + "\"";
    labels += "]";
    // Written before launch(), so the window starts with this device and the test needs no pick().
    home.write(QStringLiteral("devices.json"),
               R"({ "devices": [ { "id": 70, "name": "Big Interface", "uid": "big-1",
                    "output": { "buffers": [64], "labels": )" +
                   labels + R"( } } ] })");
    launch();
    ASSERT_EQ(channels()->rowCount(), 64);

    send(k(Qt::Key_F, Qt::ControlModifier));
    ASSERT_EQ(QApplication::focusWidget(), delegate->filter);
    send(k(Qt::Key_Down)); // into the table, on the first channel
    ASSERT_EQ(QApplication::focusWidget(), table());
    send(k(Qt::Key_F2));
    for (int ch = 1; ch <= 64; ++ch) {
        // The UTF-8 bytes are a temporary that lasts to the end of this statement; t() has copied
        // them into a QString by then.
        send(t(QStringLiteral("Track %1").arg(ch).toUtf8().constData()));
        // Return stores the label and opens the next channel's field, so one F2 serves all 64;
        // after the last it closes the field.
        send(k(Qt::Key_Return));
    }
    settle();
    for (int ch = 1; ch <= 64; ++ch)
        ASSERT_EQ(CA::name(hal(), 70, Scope::output, ch), QStringLiteral("Track %1").arg(ch));
    EXPECT_FALSE(table()->findChild<QLineEdit*>(q("labelEditor")));
    EXPECT_EQ(QApplication::focusWidget(), table());
    // Each label is a step of its own, so one undo takes back channel 64 and leaves 63 as typed.
    EXPECT_EQ(delegate->history().stack().count(), 64);

    send(k(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(CA::name(hal(), 70, Scope::output, 64), q("Out 64"));
    EXPECT_EQ(CA::name(hal(), 70, Scope::output, 63), q("Track 63"));
    EXPECT_EQ(delegate->status->text(), q("Undid Rename Output 64."));
    send(k(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(CA::name(hal(), 70, Scope::output, 64), q("Track 64"));
}

TEST_F(WindowTest, CtrlASelectsEveryChannel) {
    launch();
    pick(q("usb-1"), 0);
    // The click puts the focus in the table and selects a single row, so the four rows below can
    // only come from Ctrl+A.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    send(k(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 4);
    // The editor's own list must agree with the view's selection, as ascending rows from 0.
    EXPECT_EQ(delegate->editor().selectedRows(), (std::vector<int>{0, 1, 2, 3}));
}
