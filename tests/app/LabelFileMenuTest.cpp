#include "WindowFixture.h"
#include "audio/CountingHal.h"
#include "labels/LabelFile.h"
#include "labels/SideLabels.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace {

// Answers the next modal dialog of type T the way `answer` says, once it is up.
template <typename T> void answerNext(const std::function<void(T*)>& answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Picks `path` in the file dialog.
void choose(const QString& path) {
    answerNext<QFileDialog>([path](QFileDialog* dialog) {
        // selectFile() leaves the name field alone while it has the focus, to
        // keep what the user is typing; a dialog that was activated before
        // this ran has given it the focus, and would stay open forever.
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
            dialog->reject();
        }
    });
}

// The simulated HAL with one channel whose driver refuses every label write.
class OneChannelRefusingHal : public CountingHal {
public:
    OneChannelRefusingHal(Hal& inner, FourCC scope, std::uint32_t element)
        : CountingHal(inner), scope_(scope), element_(element) {}
    OSStatus setPropertyData(ObjectID id, const PropertyAddress& a, std::uint32_t size,
                             const void* data) override {
        if (a.selector == Sel::elementName && a.scope == scope_ && a.element == element_)
            return HalError::illegalOperation;
        return CountingHal::setPropertyData(id, a, size, data);
    }

private:
    FourCC scope_;
    std::uint32_t element_;
};

class LabelFileMenu : public WindowTest {
protected:
    void TearDown() override {
        delegate.reset();
        WindowTest::TearDown();
        refusing.reset();
    }
    // The window on a HAL that refuses writes to one channel.
    void launchRefusing(FourCC scope, std::uint32_t element) {
        backend = openAudioBackend();
        ASSERT_TRUE(backend.hal);
        refusing = std::make_unique<OneChannelRefusingHal>(*backend.hal, scope, element);
        defaults = std::make_unique<Defaults>(QStringLiteral("com.example.window-test"));
        delegate = std::make_unique<AppDelegate>(*refusing, *defaults);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    }
    // Every label of a device as the HAL holds it, and whether it is custom.
    std::vector<std::pair<QString, bool>> labelsOf(const char* uid) {
        const Dev d = dev(uid);
        std::vector<std::pair<QString, bool>> labels;
        for (const bool isInput : {true, false}) {
            const Originals::CustomNames customs = customNamesOf(hal(), d.uid, isInput);
            for (std::int64_t ch = 1; ch <= (isInput ? d.ins : d.outs); ++ch)
                labels.emplace_back(CA::name(hal(), d.id, isInput ? Scope::input : Scope::output, ch),
                                    customs.contains(ch));
        }
        return labels;
    }
    QString editTitle(const char* objectName) {
        Q_EMIT delegate->menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"))->aboutToShow();
        QAction* a = delegate->menuBar()->findChild<QAction*>(QString::fromLatin1(objectName));
        return a ? a->text() : QString();
    }
    QAction* item(const QString& title) {
        for (QAction* menu : delegate->menuBar()->actions())
            if (menu->menu())
                for (QAction* a : menu->menu()->actions())
                    if (a->text() == title)
                        return a;
        return nullptr;
    }
    void trigger(const char* title) {
        QAction* a = item(QString::fromUtf8(title));
        ASSERT_NE(a, nullptr) << title;
        a->trigger();
    }
    Dev dev(const char* uid) {
        for (const Dev& d : delegate->devs())
            if (d.uid == QLatin1String(uid))
                return d;
        ADD_FAILURE() << uid;
        return {};
    }
    QString statusText() { return delegate->status->text(); }

    std::unique_ptr<OneChannelRefusingHal> refusing;
};

// The selected device's labels go to a file and come back from it through the
// File menu, with the rules of the labels command line.
TEST_F(LabelFileMenu, ExportThenImportBringsTheDevicesLabelsBack) {
    launch();
    pick(QStringLiteral("usb-1"), 0);
    const Dev studio = dev("usb-1");
    CA::setName(hal(), studio.id, Scope::input, 2, QStringLiteral("Snare ☆"));
    CA::setName(hal(), studio.id, Scope::output, 1, QStringLiteral("Mains"));
    delegate->reloadNames();

    const QString file = home.file(QStringLiteral("studio labels.json"));
    choose(file);
    trigger("Export Labels\u2026");
    EXPECT_EQ(statusText(),
              QStringLiteral("Exported 2 custom labels of Studio Interface to studio labels.json."));
    const LabelFile::Parsed written = LabelFile::read(file);
    ASSERT_TRUE(written.contents) << written.error.toStdString();
    ASSERT_EQ(written.contents->devices.size(), 1u);
    EXPECT_EQ(written.contents->devices[0].uid, QStringLiteral("usb-1"));
    EXPECT_EQ(written.contents->devices[0].input.labels,
              (QMap<std::int64_t, QString>{{2, QStringLiteral("Snare ☆")}}));
    EXPECT_EQ(written.contents->devices[0].output.labels,
              (QMap<std::int64_t, QString>{{1, QStringLiteral("Mains")}}));

    CA::setName(hal(), studio.id, Scope::input, 2, QString());
    CA::setName(hal(), studio.id, Scope::output, 1, QString());
    delegate->reloadNames();
    ASSERT_EQ(delegate->names().at(1), QStringLiteral("Mic 2"));

    choose(file);
    trigger("Import Labels\u2026");
    EXPECT_EQ(statusText(), QStringLiteral("Imported studio labels.json: 2 changed, 0 already so."));
    // The table shows the labels at once.
    EXPECT_EQ(delegate->names().at(1), QStringLiteral("Snare ☆"));
    EXPECT_EQ(CA::name(hal(), studio.id, Scope::output, 1), QStringLiteral("Mains"));
}

// A file that cannot go onto the selected device, or is malformed, is refused
// in an alert that names it, and nothing changes.
TEST_F(LabelFileMenu, AFileThatDoesNotFitIsRefusedWithAnAlert) {
    launch();
    const QString studioFile = home.write(QStringLiteral("studio.json"), R"({"format": 1, "devices": [
        {"uid": "usb-1", "name": "Studio Interface", "inputs": 4, "outputs": 2, "input": {"1": "Kick"}}]})");
    const QString broken =
        home.write(QStringLiteral("broken.json"), R"({"format": 1, "devices": [{"uid": 7}]})");
    const struct {
        const char* uid;
        QString file;
        const char* why;
    } cases[] = {
        {"mic-1", studioFile, "Desk Mic [mic-1] has 2 in / 0 out; the file's device has 4 in / 2 out"},
        {"usb-1", broken, "device 1: \"uid\" must be a non-empty string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        pick(QString::fromLatin1(c.uid), 0);
        delegate->reloadNames();
        const std::vector<QString> before = delegate->names();
        const QString statusBefore = statusText();
        QString alerted;
        choose(c.file);
        answerNext<QMessageBox>([&alerted](QMessageBox* box) {
            alerted = box->text() + QLatin1Char('\n') + box->informativeText();
            box->accept();
        });
        trigger("Import Labels\u2026");
        EXPECT_EQ(alerted.toStdString(), QStringLiteral("The labels couldn't be imported.\n%1: %2")
                                             .arg(c.file, QString::fromUtf8(c.why))
                                             .toStdString());
        EXPECT_EQ(delegate->names(), before);
        EXPECT_EQ(statusText(), statusBefore);
    }
}

// An import is one step of the history: undo writes every label back as it
// was (custom ones as custom, driver ones by clearing), redo writes the import
// again, and a channel the device refused is not part of the step.
TEST_F(LabelFileMenu, AnImportIsOneStepThatUndoesAndRedoes) {
    launchRefusing(Scope::input, 3);
    pick(QStringLiteral("usb-1"), 0);
    const Dev studio = dev("usb-1");
    ASSERT_EQ(CA::setName(hal(), studio.id, Scope::input, 2, QStringLiteral("Snare")), 0);
    ASSERT_EQ(CA::setName(hal(), studio.id, Scope::output, 1, QStringLiteral("Mains ☆")), 0);
    delegate->reloadNames();
    const std::vector<std::pair<QString, bool>> before = labelsOf("usb-1");
    const QByteArray storedBefore = bytesOf(hal().settingsPath());

    // Input 1 gets a label, input 2 its original back, input 3 is refused,
    // input 4 already holds its label; both outputs get new custom labels.
    const QString file = home.write(QStringLiteral("show.json"), R"({"format": 1, "devices": [
        {"uid": "usb-1", "name": "Studio Interface", "inputs": 4, "outputs": 2,
         "input": {"1": "Kick", "2": "Mic 2", "3": "Tom", "4": "Line 4"},
         "output": {"1": "Desk L", "2": "Desk R"}}]})");
    choose(file);
    trigger("Import Labels\u2026");
    EXPECT_EQ(statusText(),
              QStringLiteral("Imported show.json: 4 changed, 1 already so, 1 refused (Input 3)."));
    const std::vector<std::pair<QString, bool>> imported = labelsOf("usb-1");
    const std::vector<std::pair<QString, bool>> expected{
        {QStringLiteral("Kick"), true},    {QStringLiteral("Mic 2"), false},
        {QStringLiteral("Line 3"), false}, {QStringLiteral("Line 4"), false},
        {QStringLiteral("Desk L"), true},  {QStringLiteral("Desk R"), true}};
    ASSERT_EQ(imported, expected);
    EXPECT_EQ(editTitle("undoItem"), QStringLiteral("Undo Import Labels"));

    // A device arriving leaves the step in the history.
    home.write(QStringLiteral("devices.json"),
               windowTestDevices(R"({ "id": 60, "name": "AAA New Box", "uid": "new-1",
                                      "output": { "buffers": [2] } },)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->model()->rowCount() == 4; }, 5000));
    pick(QStringLiteral("mic-1"), 0);

    table()->setFocus();
    delegate->menuBar()->findChild<QAction*>(QStringLiteral("undoItem"))->trigger();
    EXPECT_EQ(labelsOf("usb-1"), before);
    EXPECT_EQ(bytesOf(hal().settingsPath()), storedBefore);
    // Nothing of the step failed: the refused channel was not in it.
    EXPECT_EQ(statusText(), QStringLiteral("Undid Import Labels."));
    EXPECT_EQ(editTitle("redoItem"), QStringLiteral("Redo Import Labels"));
    EXPECT_EQ(editTitle("undoItem"), QStringLiteral("Undo"));

    delegate->menuBar()->findChild<QAction*>(QStringLiteral("redoItem"))->trigger();
    EXPECT_EQ(labelsOf("usb-1"), imported);
    EXPECT_EQ(statusText(), QStringLiteral("Redid Import Labels."));
    EXPECT_EQ(editTitle("undoItem"), QStringLiteral("Undo Import Labels"));
}

} // namespace
