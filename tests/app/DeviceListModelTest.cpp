// The sidebar's model on a device-list change: rows follow their device's UID,
// and only the rows that changed are told about.
#include "app/DeviceListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The id comes from a hash of the UID and lies between 100 and 1099, so calling this twice with
// one UID gives one id. A case that passes another name or `ins` for "c" therefore changes that
// field and nothing else.
Dev device(const char* uid, const char* name, std::int64_t ins = 2) {
    return Dev{ObjectID(qHash(QLatin1String(uid)) % 1000 + 100),
               QString::fromUtf8(name),
               QString::fromLatin1(uid),
               ins,
               2,
               0};
}

// Reads the UIDs back through the model's own index and role, in row order, as a view would.
std::vector<QString> uidsOf(const DeviceListModel& model) {
    std::vector<QString> uids;
    for (int r = 0; r < model.rowCount(); ++r)
        uids.push_back(model.index(r).data(DeviceListModel::UIDRole).toString());
    return uids;
}

// Brings the expected list into the same form, so that one comparison covers length, order and
// identity.
std::vector<QString> uidsOf(const std::vector<Dev>& devs) {
    std::vector<QString> uids;
    for (const Dev& d : devs)
        uids.push_back(d.uid);
    return uids;
}

// The names are in alphabetical order, and each list in the cases below keeps that order too. That
// is why a rename can put a device in another row.
const std::vector<Dev> studio{device("a", "Alpha"), device("b", "Bravo"), device("c", "Charlie"),
                              device("d", "Delta"), device("e", "Echo")};

TEST(DeviceListModel, AChangedListTouchesOnlyTheRowsThatChanged) {
    const struct {
        const char* what;
        std::vector<Dev> next;
        // `changed`, `inserted` and `moved` count signals, while `removed` counts rows. A device
        // that sorts elsewhere after its rename is expected as one insertion and one removal,
        // never as a move.
        int changed, inserted, removed, moved;
    } cases[] = {
        {"nothing changed", studio, 0, 0, 0, 0},
        {"one device renamed in place",
         {studio[0], studio[1], device("c", "Charlie 2"), studio[3], studio[4]},
         1,
         0,
         0,
         0},
        {"one device gained channels",
         {studio[0], studio[1], studio[2], device("d", "Delta", 8), studio[4]},
         1,
         0,
         0,
         0},
        {"a device arrived",
         {studio[0], studio[1], device("n", "Bz New"), studio[2], studio[3], studio[4]},
         0,
         1,
         0,
         0},
        {"two devices went", {studio[0], studio[2], studio[4]}, 0, 0, 2, 0},
        {"a renamed device sorts elsewhere",
         {studio[0], device("d", "Beta"), studio[1], studio[2], studio[4]},
         0,
         1,
         1,
         0},
        {"devices came and went",
         {device("z", "Aardvark"), studio[1], studio[3], device("y", "Foxtrot")},
         0,
         2,
         3,
         0},
        {"all went", {}, 0, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own model, filled before the spies exist, so the first load is not
        // counted.
        DeviceListModel model({});
        model.reload(studio);
        // The tester follows the model's signals and checks that they agree with its rows. In this
        // mode it logs a disagreement and lets the case go on.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // A row the user selected, by device: it stays on that device.
        const QPersistentModelIndex charlie = model.index(2);
        // The spies must be in place before the second reload, the only one whose signals matter
        // here.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

        model.reload(c.next);

        EXPECT_EQ(uidsOf(model), uidsOf(c.next));
        for (int r = 0; r < model.rowCount(); ++r)
            EXPECT_EQ(model.index(r).data().toString(), c.next[std::size_t(r)].name);
        // A reset would give the right rows too, but would lose selections and persistent indexes,
        // so none may occur.
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(changed.count(), c.changed);
        EXPECT_EQ(inserted.count(), c.inserted);
        // The signal carries parent, first and last row, and one signal may cover several rows.
        // Five rows gone as 0 to 4 count 4 - 0 + 1 = 5, the same as five signals of one row.
        int removedRows = 0;
        for (const QList<QVariant>& args : removed)
            removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
        EXPECT_EQ(removedRows, c.removed);
        EXPECT_EQ(moved.count(), c.moved);
        // Charlie starts in row 2. It must be in row 3 once "Bz New" has arrived before it, in row
        // 1 once Bravo has gone, and invalid once Charlie itself has gone.
        const auto stays = std::find_if(c.next.begin(), c.next.end(),
                                        [](const Dev& d) { return d.uid == QLatin1String("c"); });
        if (stays != c.next.end())
            EXPECT_EQ(charlie.row(), int(stays - c.next.begin()));
        else
            EXPECT_FALSE(charlie.isValid());
    }
}

// Two devices of one UID cannot be told apart by it: the list is then read
// afresh.
TEST(DeviceListModel, DuplicateUIDsResetTheList) {
    DeviceListModel model({});
    model.reload(studio);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The twins share the UID "a" and differ in name only, so nothing in the UID says which of
    // them the old Alpha row became.
    const std::vector<Dev> twins{device("a", "Alpha"), device("a", "Alpha Twin"), device("b", "Bravo")};
    model.reload(twins);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(uidsOf(model), uidsOf(twins));
    // The new list has unique UIDs again, but the rows being replaced still hold the twins, so
    // this change resets as well and the count goes to 2.
    model.reload(studio);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(uidsOf(model), uidsOf(studio));
}

} // namespace
