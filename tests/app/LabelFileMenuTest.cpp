#include "WindowFixture.h"
#include "labels/LabelFile.h"

#include <QApplication>
#include <QFileDialog>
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

// Picks `path` in the file dialog.
void choose(const QString& path) {
    answerNext<QFileDialog>([path](QFileDialog* dialog) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
}

class LabelFileMenu : public WindowTest {
protected:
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

} // namespace
