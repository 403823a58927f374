/*
 * Builds the main window and passes events between its controls, the label editor, the undo
 * history, the window placement and the audio backend. User actions arrive as Qt signals connected
 * in attachControls and mostly become calls on editor_, which works on the widgets through the
 * view methods in the last part. Selections set by the program raise the same signals as the
 * user's, so selectingDevice_ and showingSelection_ mark them and the handlers ignore them. Launch
 * has a fixed order: the menu comes before the window that takes it over, the signals before the
 * devices are loaded, and the placement is restored before the window shows and applied again
 * afterwards.
 */
#include "app/AppDelegate.h"

#include "BuildConfig.h"
#include "app/AboutDialog.h"
#include "app/AutoresizingLayout.h"
#include "app/BackendTexts.h"
#include "app/ChannelRowDelegate.h"
#include "app/ChannelTableModel.h"
#include "app/ChannelTableView.h"
#include "app/ColumnSizer.h"
#include "app/DeviceCellDelegate.h"
#include "app/DeviceListModel.h"
#include "app/ElidedLabel.h"
#include "app/FilterField.h"
#include "app/ImageView.h"
#include "app/LabelField.h"
#include "app/LabelFileDialogs.h"
#include "app/MainWindow.h"
#include "app/MenuBar.h"
#include "app/PermanentNamesDialog.h"
#include "app/ScreenDisplays.h"
#include "app/SegmentedSwitch.h"
#include "app/SystemLook.h"
#include "app/WidgetPlacementWindow.h"
#include "audio/LabelRecord.h"
#include "icons/Icons.h"
#include "labels/Originals.h"
#include "platform/Defaults.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

using namespace Autoresize;

namespace {

// The line is a filled background, not a frame style, so it is as thick as the rectangle its
// layout gives it. It is returned without a parent; the caller has to place it.
QFrame* separatorLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, SystemLook::separator(pal));
    line->setPalette(pal);
    return line;
}

// Changes the one palette role that labels draw their text in and keeps the rest of the widget's
// own palette.
void useSecondaryColour(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, SystemLook::secondaryLabel(pal));
    w->setPalette(pal);
}

// The viewport fills itself with the Base colour, so that is made transparent and the filling is
// switched off. What lies behind the view, such as the tinted sidebar backing, then shows through.
void clearBackground(QAbstractScrollArea* view) {
    view->setFrameShape(QFrame::NoFrame);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(pal);
    view->viewport()->setAutoFillBackground(false);
}

QImage applicationIcon() {
    return Icons::appIcon();
}

// Hides the application as a whole: every window of it goes to the
// taskbar, from where each comes back.
void hideAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus, tooltips and other helper windows are top-level widgets too, and the type test
        // leaves them alone. Hidden windows are skipped because showMinimized would bring them
        // into the taskbar.
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            w->showMinimized();
    }
}

} // namespace

// The views are created without parents and wait for buildMainWindow to place them. The references
// to hal and defaults are kept, also inside the icon lambda, so both must outlive this object.
// editor_ receives this object while it is still being constructed.
AppDelegate::AppDelegate(Hal& hal, Defaults& defaults, QObject* parent)
    : QObject(parent), appName(QString::fromUtf8(BuildConfig::appName)), sidebar(new QListView),
      table(new ChannelTableView),
      seg(new SegmentedSwitch({QStringLiteral("Input"), QStringLiteral("Output")})),
      devTitle(new ElidedLabel), devSub(new ElidedLabel), devIcon(new ImageView), status(new ElidedLabel),
      restoreButton(new QPushButton(QStringLiteral("Restore Original Names"))), filter(new FilterField),
      hal_(hal), defaults_(defaults), editor_(hal, defaults, *this), history_(editor_),
      deviceModel_(new DeviceListModel([&hal](const Dev& dev) { return Icons::image(hal, dev); }, this)),
      channelModel_(new ChannelTableModel(this)), placement_(defaults, ScreenDisplays::connected) {
    sidebar->setObjectName(QStringLiteral("sidebar"));
    table->setObjectName(QStringLiteral("table"));
    seg->setObjectName(QStringLiteral("seg"));
    devTitle->setObjectName(QStringLiteral("devTitle"));
    devSub->setObjectName(QStringLiteral("devSub"));
    devIcon->setObjectName(QStringLiteral("devIcon"));
    status->setObjectName(QStringLiteral("status"));
    restoreButton->setObjectName(QStringLiteral("restoreButton"));
    sidebar->setModel(deviceModel_);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

AppDelegate::~AppDelegate() {
    // The history goes last; the menu it updates goes with the window.
    disconnect(&history_, nullptr, this, nullptr);
    // A negative token means that no listener is registered, as when the launch never got that
    // far.
    if (listenerToken_ >= 0)
        hal_.removeDeviceListListener(listenerToken_);
    // The views the window holds go with it; the others are deleted here.
    const QList<QPointer<QWidget>> views{sidebar, table,  seg,    devTitle,     devSub,
                                         devIcon, status, filter, restoreButton};
    // The About dialog is created without a parent, so no other widget deletes it; deleting a null
    // pointer does nothing.
    delete about_;
    // Goes from user to used: placement_ lets go of the placement window, which in turn refers to
    // the main window and its splitter, so those are destroyed last.
    placement_.setWindow(nullptr);
    placementWindow_.reset();
    window_.reset();
    // A view that was deleted with the window has turned its QPointer null and is skipped. One
    // that was never placed, because the window was not built, still exists without a parent and
    // is deleted here.
    for (const QPointer<QWidget>& v : views) {
        if (v && !v->parent())
            delete v.data();
    }
}

// ---- building the window ----------------------------------------------------

void AppDelegate::buildMainWindow() {
    window_ = std::make_unique<MainWindow>();
    window_->setObjectName(QStringLiteral("mainWindow"));
    window_->setWindowTitle(appName);
    window_->setMinimumSize(760, 460);
    // 940 is the 290 of the sidebar pane plus the 650 of the main pane, and 640 is the height both
    // are laid out for. installMenuBar later adds the height of the menu bar.
    window_->resize(940, 640);

    auto* splitter = new ThinSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("split"));
    split_ = splitter;

    configureSidebar();
    QWidget* sidebarPane = buildSidebarPane();
    // Segment 1 is Output, the side shown when restoreSide finds no stored choice.
    seg->setSelectedSegment(1);
    configureTable();
    QWidget* mainPane = buildMainPane();

    splitter->addWidget(sidebarPane);
    splitter->addWidget(mainPane);
    // The sidebar keeps its width when the window is resized.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({290, 650});
    window_->setCentralWidget(splitter);
}

// Rectangles are x, y, width and height in a pane of 290 by 640, with y counted upwards from the
// bottom edge. The icon at y 580 is 48 high, so it ends at 628, 12 below the top. MinYMargin lets
// the space beneath an item grow, which keeps the item at the top when the pane gets taller.
QWidget* AppDelegate::buildSidebarPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("sidebarPane"));
    auto* layout = new AutoresizingLayout({290, 640}, pane);

    // Stands in for the translucent sidebar material: a tinted backing.
    auto* backing = new QWidget;
    backing->setObjectName(QStringLiteral("sidebarBacking"));
    backing->setAutoFillBackground(true);
    QPalette pal = backing->palette();
    pal.setColor(QPalette::Window, SystemLook::sidebarBacking(pal));
    backing->setPalette(pal);
    // Added before the other widgets, so that it is stacked behind them, and sized to fill the
    // whole pane.
    layout->addWidget(backing, {0, 0, 290, 640}, WidthSizable | HeightSizable);

    auto* icon = new ImageView;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setImage(applicationIcon());
    layout->addWidget(icon, {14, 580, 48, 48}, MinYMargin);

    auto* product = new ElidedLabel;
    product->setObjectName(QStringLiteral("productName"));
    product->setText(appName);
    product->setFont(SystemLook::boldFont(16));
    layout->addWidget(product, {70, 602, 210, 22}, MinYMargin);

    auto* subtitle = new ElidedLabel;
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setText(QStringLiteral("I/O labels for your audio interfaces"));
    subtitle->setFont(SystemLook::font(11));
    useSecondaryColour(subtitle);
    layout->addWidget(subtitle, {70, 584, 214, 16}, MinYMargin);

    layout->addWidget(separatorLine(), {12, 569, 266, 1}, WidthSizable | MinYMargin);
    layout->addWidget(sidebar, {0, 0, 290, 568}, WidthSizable | HeightSizable);
    return pane;
}

// Uses the coordinates of buildSidebarPane in a pane of 650 by 640. The header and filter keep to
// the top, the buttons and texts to the bottom, and the table takes the change in height. With 100
// more, the table grows from 382 to 482 and the filter moves from y 480 to 580.
QWidget* AppDelegate::buildMainPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("mainPane"));
    auto* layout = new AutoresizingLayout({650, 640}, pane);

    layout->addWidget(devIcon, {20, 572, 48, 48}, MinYMargin);
    devTitle->setFont(SystemLook::boldFont(17));
    layout->addWidget(devTitle, {78, 594, 550, 24}, WidthSizable | MinYMargin);
    devSub->setFont(SystemLook::font(12));
    useSecondaryColour(devSub);
    layout->addWidget(devSub, {78, 574, 550, 18}, WidthSizable | MinYMargin);
    layout->addWidget(separatorLine(), {0, 558, 650, 1}, WidthSizable | MinYMargin);
    // Both side margins are flexible, so the switch stays centred: 245 on the left, 160 for itself
    // and 245 on the right make 650.
    layout->addWidget(seg, {245, 518, 160, 26}, MinXMargin | MaxXMargin | MinYMargin);
    // The filter takes the top of the table's place.
    filter->setFont(SystemLook::font(12));
    layout->addWidget(filter, {16, 480, 618, 24}, WidthSizable | MinYMargin);
    layout->addWidget(table, {16, 92, 618, 382}, WidthSizable | HeightSizable);
    layout->addWidget(separatorLine(), {0, 84, 650, 1}, WidthSizable | MaxYMargin);
    restoreButton->setFont(SystemLook::font(13));
    layout->addWidget(restoreButton, {14, 44, 210, 30}, MaxYMargin);

    auto* help = new ElidedLabel;
    // The text is picked once, while the pane is built, so backendName_ must be set before the
    // launch gets here. buildMenu reads it earlier still.
    help->setText(backendTexts(backendName_).help);
    help->setObjectName(QStringLiteral("helpText"));
    help->setWrapping(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setFont(SystemLook::font(11));
    useSecondaryColour(help);
    layout->addWidget(help, {236, 40, 398, 40}, WidthSizable | MaxYMargin);

    status->setFont(SystemLook::font(12));
    layout->addWidget(status, {20, 12, 610, 20}, WidthSizable | MaxYMargin);
    return pane;
}

void AppDelegate::configureSidebar() {
    sidebar->setItemDelegate(new DeviceCellDelegate(sidebar));
    // The view may then measure one item and use its size for all, which holds as long as the
    // delegate gives every device the same height.
    sidebar->setUniformItemSizes(true);
    sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearBackground(sidebar);
}

void AppDelegate::configureTable() {
    table->setItemDelegate(new ChannelRowDelegate(table));
    table->setStyle(cardTableStyle(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Labels are edited in the table's own field (ChannelTableView).
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; in the label field it moves along the labels.
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setCornerButtonEnabled(false);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    clearBackground(table);

    // The hidden vertical header still decides the row heights. Fixed keeps each row at 38, and
    // the low minimum keeps the style's own minimum from getting in the way.
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(38);

    QHeaderView* header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFont(SystemLook::font(11));
    // The model comes once the header has its font: a header sized in the
    // default font first would load a font that is never shown.
    table->setModel(channelModel_);

    // The cells lie 6 points apart; Qt's cells touch, so each column carries that spacing.
    std::vector<ColumnSizer::Limits> limits;
    // The 6 is added to every limit alike: a width of 120, a minimum of 60 and a maximum of 200
    // become 126, 66 and 206. A column without a maximum passes an empty optional, not a maximum
    // of 6.
    for (int c = 0; c < columnCount; ++c) {
        const ColumnSpec spec = columnSpec(static_cast<Column>(c));
        std::optional<int> maxWidth;
        if (spec.maxWidth)
            maxWidth = *spec.maxWidth + 6;
        limits.push_back({spec.width + 6, spec.minWidth + 6, maxWidth});
    }
    new ColumnSizer(table, std::move(limits));
}

// ---- start-up -----------------------------------------------------------------

void AppDelegate::attachControls() {
    // Needs the window, both models and the menu bar to exist already, and must run before the
    // placement is restored, because it also gives placement_ its window.
    connect(window_.get(), &MainWindow::resized, this, &AppDelegate::windowDidResize);
    connect(window_.get(), &MainWindow::moved, this, &AppDelegate::windowDidMove);
    connect(window_.get(), &MainWindow::closing, this, &AppDelegate::windowWillClose);
    // setModel gives a view a new selection model, so the models must be set before this point:
    // the sidebar's in the constructor, the table's in configureTable. Setting a model again later
    // would leave these connections on the old selection model.
    connect(sidebar->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AppDelegate::sidebarSelectionChanged);
    connect(seg, &SegmentedSwitch::activated, this, &AppDelegate::scopeChanged);
    // A row is a position among the rows the filter lets through, while the editor works with
    // channels. If channels 2 and 5 are shown, row 1 stands for channel 5, so rows are translated
    // with channelAt first.
    connect(table, &ChannelTableView::editRequested, this,
            [this](int row) { editor_.beginEdit(channelModel_->channelAt(row)); });
    connect(table, &ChannelTableView::labelFinished, this,
            [this](const QString& text, EditMove move) { editor_.commitEdit(text, move); });
    connect(table, &ChannelTableView::labelCancelled, this, [this] { editor_.cancelEdit(); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AppDelegate::channelSelectionChanged);
    connect(restoreButton, &QPushButton::clicked, this, &AppDelegate::restoreSelected);
    connect(filter, &QLineEdit::textChanged, this, [this](const QString& text) { editor_.setFilter(text); });
    connect(filter, &FilterField::toTable, this, [this] {
        // Without a current cell the arrow keys would have no place to start from, so the first
        // row is selected. An existing current cell is kept, and an empty table just gets the
        // focus.
        if (!table->currentIndex().isValid() && channelModel_->rowCount() > 0)
            table->selectRow(0);
        table->setFocus(Qt::ShortcutFocusReason);
    });
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window_.get());
    connect(find, &QShortcut::activated, this, &AppDelegate::focusFilter);
    // The item texts depend on the history and on which widget has the focus, so a change of
    // either renews them. Opening the menu renews them once more.
    connect(&history_, &LabelHistory::changed, this, &AppDelegate::updateUndoItems);
    connect(qApp, &QApplication::focusChanged, this, &AppDelegate::updateUndoItems);
    if (auto* editMenu = menuBar_ ? menuBar_->findChild<QMenu*>(QStringLiteral("editMenu")) : nullptr)
        connect(editMenu, &QMenu::aboutToShow, this, &AppDelegate::updateUndoItems);

    placementWindow_ = std::make_unique<WidgetPlacementWindow>(window_.get(), split_);
    placement_.setWindow(placementWindow_.get());
    connect(split_, &QSplitter::splitterMoved, this, &AppDelegate::splitViewDidResizeSubviews);
}

void AppDelegate::registerDeviceListListener() {
    // The callback is held by hal_ and not tied to this object's lifetime by Qt, so it checks that
    // the object still exists. The destructor also removes it by its token.
    QPointer<AppDelegate> self(this);
    listenerToken_ = hal_.addDeviceListListener([self] {
        if (!self)
            return;
        // The shown device is remembered by its uid before the list is replaced, since its row may
        // shift when devices come and go. The history hears of the change after the new list is in
        // place.
        const std::optional<Dev> dev = self->current();
        self->reloadDevices(dev ? std::optional<QString>(dev->uid) : std::nullopt);
        self->history_.devicesChanged();
    });
}

// A stored true selects Input, segment 0, and false selects Output, segment 1. With nothing stored
// the switch stays as buildMainWindow set it. This runs before the devices are loaded, so the
// first load finds the right side selected.
void AppDelegate::restoreSide() {
    const QString key = QLatin1String(ChannelEditor::lastScopeIsInputKey);
    if (defaults_.object(key).isValid())
        seg->setSelectedSegment(defaults_.boolean(key) ? 0 : 1);
}

void AppDelegate::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Each step adds its name to launchSteps_ as it begins; "settled" is added later, from the event
// loop, by settle.
void AppDelegate::applicationDidFinishLaunching() {
    const auto step = [this](const char* name) { launchSteps_ << QLatin1String(name); };

    step("migrate");
    {
        // The earlier edition's defaults are looked for in the directory of the current ones and
        // opened read-only, so that migrating leaves them as they were. The block ends their use
        // before the launch goes on.
        const QString directory = QFileInfo(defaults_.filePath()).absolutePath();
        const Defaults earlierEdition(QString::fromUtf8(BuildConfig::oldDomain), directory,
                                      Defaults::Access::ReadOnly);
        Originals::migrateFromOldApp(defaults_, earlierEdition);
    }
    step("menu");
    buildMenu();
    step("window");
    buildMainWindow();
    installMenuBar();
    step("attach");
    attachControls();
    step("listener");
    registerDeviceListListener();
    step("side");
    restoreSide();
    step("devices");
    reloadDevices(defaults_.string(QLatin1String(ChannelEditor::lastDeviceUIDKey)));
    step("restore placement");
    // The same rectangle is used three times: here before the window shows, right after showing
    // it, and in settle once the frame is known.
    const Rect placed = placement_.restoreWindowState();
    step("show");
    showWindow();
    step("apply placement");
    placement_.applyPlacement(placed);
    step("settle scheduled");
    QPointer<AppDelegate> self(this);
    // Where the window is not framed yet, both the first exposure and the deadline lead here, so
    // this can run twice; settle checks whether there is still something to do.
    const auto settleOnce = [self, placed] {
        if (self)
            self->settle(placed);
    };
    // The placement settles once the window is on screen, framed by the
    // window manager, whose decorations are known only then; a window that
    // never shows settles all the same after a while.
    if (placementWindow_->framed()) {
        // Even with the frame known, settling waits for the event loop, so it runs after the rest
        // of the launch.
        QTimer::singleShot(0, this, settleOnce);
    } else {
        connect(placementWindow_.get(), &WidgetPlacementWindow::firstExposed, this, settleOnce,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        QTimer::singleShot(settleDeadline, this, settleOnce);
    }
    step("observe screens");
    observeScreens();
    step("activate");
    window_->activateWindow();
    step("update check scheduled");
    // A coarse timer may fire up to 5 % early; the check waits the full delay.
    QTimer::singleShot(quietUpdateCheckDelay, Qt::PreciseTimer, this, [self] {
        // False marks a check nobody asked for; the menu's checkUpdates passes true. There may be
        // no shared checker, and then nothing is checked.
        if (self && UpdateChecker::shared())
            UpdateChecker::shared()->check(false);
    });
}

void AppDelegate::settle(const Rect& placed) {
    // Lets through just a call made while the placement is still being restored. A later one would
    // put the window back after the user had moved it.
    if (!placement_.restoring())
        return;
    // The window system may adjust a window when it first shows it; the
    // placement is then applied once more before moves count as the user's.
    placement_.settle(placed);
    launchSteps_ << QStringLiteral("settled");
}

// Watches the screens present now and each one added later. The added-screen handler holds its own
// copy of watch, because the local one is gone by the time the signal comes. Qt drops the
// connections of a screen that is destroyed.
void AppDelegate::observeScreens() {
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &AppDelegate::screensChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &AppDelegate::screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::screensChanged);
}

void AppDelegate::screensChanged() {
    placement_.screensChanged();
}

void AppDelegate::installMenuBar() {
    // Needs the bar buildMenu has just made. The window takes over its ownership from
    // pendingMenuBar_, while menuBar_ goes on pointing to it without owning it.
    QMenuBar* bar = pendingMenuBar_.release();
    window_->setMenuBar(bar);
    // Here the menu bar lives inside the window. Like a title bar it belongs
    // to the frame, so the content keeps its designed size below it.
    const int barHeight = bar->heightForWidth(window_->width());
    // The larger of the two heights is added: with a bar 24 high, a window of 640 becomes 664 and
    // the content keeps its 640.
    window_->resize(window_->width(), window_->height() + std::max(barHeight, bar->sizeHint().height()));
}

void AppDelegate::buildMenu() {
    MenuHandlers handlers;
    handlers.showAbout = [this] { showAbout(); };
    handlers.checkUpdates = [this] { checkUpdates(); };
    handlers.hide = [] { hideAllWindows(); };
    handlers.quit = [] { QCoreApplication::quit(); };
    handlers.refreshAll = [this] { refreshAll(); };
    handlers.undo = [this] { undo(); };
    handlers.redo = [this] { redo(); };
    handlers.exportLabels = [this] { exportLabels(); };
    handlers.importLabels = [this] { importLabels(); };
    // For other backends this handler stays unset.
    if (backendName_ == QLatin1String("pipewire"))
        handlers.makeNamesPermanent = [this] { makeNamesPermanent(); };
    // The state is asked for at each call instead of being remembered, so the menu can follow a
    // change made outside this program.
    handlers.keepingLabels = [this] { return agentAutostart().enabled(); };
    handlers.keepLabels = [this](bool on) { keepLabelsAfterRestart(on); };
    pendingMenuBar_.reset(buildMenuBar(appName, handlers));
    menuBar_ = pendingMenuBar_.get();
    // The history is passed as two questions, not as two values, so the menu gets the answer of
    // the moment it asks.
    setEditHistory(menuBar_, {[this] { return history_.canUndo(); }, [this] { return history_.canRedo(); }});
}

void AppDelegate::showAbout() {
    // Created on first use and kept for the next time, which is why its contents are refreshed at
    // each showing.
    if (!about_)
        about_ = new AboutDialog(appName, backendName_);
    about_->refresh();
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void AppDelegate::checkUpdates() {
    if (UpdateChecker::shared())
        UpdateChecker::shared()->check(true);
}

// Reads the labels again whenever the application comes to the front. The first activation can
// arrive during the launch, before there is a window or before it is on screen.
void AppDelegate::applicationDidBecomeActive() {
    if (!window_)
        return;
    // The launch has only just read the shown side, and on a big one reading
    // it again would hold back the first frame. Activated before it is first
    // on screen, the window reads the labels again once that frame is out:
    // the first exposure paints it, and what the paint queued goes first.
    if (placementWindow_ && !placementWindow_->framed()) {
        // The application may be activated several times before the first frame; the flag keeps
        // that to one connection and so to one reload.
        if (!reloadAfterFirstFrame_) {
            reloadAfterFirstFrame_ = true;
            connect(
                placementWindow_.get(), &WidgetPlacementWindow::firstExposed, this,
                [this] { QTimer::singleShot(0, this, &AppDelegate::reloadNames); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return;
    }
    reloadNames();
}

// By the time the application quits, windowWillClose has committed a label still being typed, so
// the check for recorded labels comes late enough to count those of this session.
void AppDelegate::applicationWillTerminate() {
    saveWindowState();
    keepLabelsOnceLabelled();
}

// The places are looked up on first use and then kept, so the launch does not wait for that and
// later calls share one object.
AgentAutostart& AppDelegate::agentAutostart() {
    if (!autostart_)
        autostart_.emplace(AgentAutostart::ofThisSession(), defaults_);
    return *autostart_;
}

void AppDelegate::keepLabelsAfterRestart(bool on) {
    // setEnabled returns an empty text on success, so success clears the status line and a failure
    // shows its reason there.
    status->setText(agentAutostart().setEnabled(on));
}

// Labels on a real server are lost when it restarts unless the agent puts them
// back: once one is recorded there, the agent is switched on, unless the user
// chose either way.
void AppDelegate::keepLabelsOnceLabelled() {
    // The test is whether a choice is stored, not what it says: a stored false is a choice too and
    // must not be overruled.
    if (backendName_ == QLatin1String("simulated") ||
        defaults_.object(QLatin1String(AgentAutostart::chosenKey)).isValid())
        return;
    // With no label recorded there is nothing for the agent to put back.
    if (LabelRecordFile(hal_.settingsPath()).read().isEmpty())
        return;
    agentAutostart().setEnabled(true);
}

void AppDelegate::windowDidResize() {
    saveWindowState();
}

void AppDelegate::windowDidMove() {
    saveWindowState();
}

// The typed label is committed first, while the table and its field still exist. Stay ends the
// edit without moving on to another label. labelField gives null when no label is being edited.
void AppDelegate::windowWillClose() {
    // Closing the window is one of the ways a typed label is kept.
    if (LabelField* field = table->labelField())
        editor_.commitEdit(field->text(), EditMove::Stay);
    placement_.windowWillClose();
    // Closing the main window ends the application, whatever else is open
    // (the About dialog would otherwise stay behind without a menu bar).
    if (about_)
        about_->close();
    // Queued, so that the handling of the close event finishes before the application starts to
    // quit.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppDelegate::saveWindowState() {
    placement_.saveWindowState();
}

void AppDelegate::splitViewDidResizeSubviews() {
    saveWindowState();
}

// A click beside the rows gives an invalid index, which starts no edit.
void AppDelegate::beginEdit(const QModelIndex& clicked) {
    if (!clicked.isValid() || clicked.row() < 0)
        return;
    editor_.beginEdit(channelModel_->channelAt(clicked.row()));
}

void AppDelegate::undo() {
    history_.undo();
}

void AppDelegate::redo() {
    history_.redo();
}

void AppDelegate::focusFilter() {
    filter->setFocus(Qt::ShortcutFocusReason);
    filter->selectAll();
}

void AppDelegate::updateUndoItems() {
    if (!menuBar_)
        return;
    QAction* undoItem = menuBar_->findChild<QAction*>(QStringLiteral("undoItem"));
    QAction* redoItem = menuBar_->findChild<QAction*>(QStringLiteral("redoItem"));
    if (!undoItem || !redoItem)
        return;
    // In a text field the items act on its typing; elsewhere they name the
    // label change they take back or make again. The menu keeps them enabled.
    const QWidget* focus = QApplication::focusWidget();
    const bool text = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
                      qobject_cast<const QPlainTextEdit*>(focus);
    // An empty text stands for the plain item, so a focused text field hides the history's wording
    // without touching the history.
    const QString undoStep = text ? QString() : history_.undoText();
    const QString redoStep = text ? QString() : history_.redoText();
    // A history text of "Label" gives "Undo Label"; an empty one gives "Undo" with no trailing
    // space.
    undoItem->setText(undoStep.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + undoStep);
    redoItem->setText(redoStep.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + redoStep);
    updateEditMenu(menuBar_);
}

// ---- the editor's view ---------------------------------------------------------

void AppDelegate::sidebarSelectionChanged() {
    // reloadDeviceList and selectDeviceRow change the selection on the editor's behalf; passing
    // that back as a change of device would make the editor react to its own work.
    if (!selectingDevice_)
        editor_.deviceChanged();
}

// Gives -1 when no device is selected or the list has no selection model.
int AppDelegate::selectedDeviceRow() const {
    const QModelIndexList rows =
        sidebar->selectionModel() ? sidebar->selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void AppDelegate::reloadDeviceList() {
    // The flag is a plain bool and not a counter, so this and selectDeviceRow must not be called
    // within each other: the inner one would clear it too early.
    selectingDevice_ = true;
    deviceModel_->reload(editor_.devs());
    selectingDevice_ = false;
}

void AppDelegate::selectDeviceRow(int row) {
    const QModelIndex index = deviceModel_->index(row, 0);
    selectingDevice_ = true;
    // Sets the current row together with the selection, so the arrow keys go on from the device
    // just selected.
    sidebar->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    selectingDevice_ = false;
    sidebar->scrollTo(index);
}

int AppDelegate::selectedSegment() const {
    return seg->selectedSegment();
}

void AppDelegate::selectSegment(int segment) {
    seg->setSelectedSegment(segment);
}

void AppDelegate::setSegmentEnabled(int segment, bool enabled) {
    seg->setSegmentEnabled(segment, enabled);
}

void AppDelegate::setDeviceTitle(const QString& title) {
    devTitle->setText(title);
}

void AppDelegate::setDeviceSubtitle(const QString& subtitle) {
    devSub->setText(subtitle);
}

void AppDelegate::showDeviceIcon(const Dev& dev) {
    devIcon->setImage(Icons::image(hal_, dev));
}

void AppDelegate::exportLabels() {
    // Without a device there is nothing to export. An empty text means there is nothing to report,
    // and the status line stays as it is.
    if (const std::optional<Dev> dev = current())
        if (const QString text = LabelFileDialogs::exportLabels(window_.get(), hal_, defaults_, *dev);
            !text.isEmpty())
            setStatus(text);
}

void AppDelegate::importLabels() {
    // A copy of the device is held through the dialog, so a device list that changes meanwhile
    // does not swap it for another.
    const std::optional<Dev> dev = current();
    if (!dev)
        return;
    const LabelFileDialogs::Outcome outcome =
        LabelFileDialogs::importLabels(window_.get(), hal_, defaults_, *dev);
    if (outcome.status.isEmpty())
        return;
    // The import has written past the editor, so the names are read again. The status comes after
    // that, so that the reload cannot replace the import's message.
    reloadNames();
    setStatus(outcome.status);
    // The whole import is one step of the history, already written.
    history_.push(outcome.step);
}

void AppDelegate::makeNamesPermanent() {
    if (const std::optional<Dev> dev = current())
        if (const QString text = PermanentNamesDialog::run(window_.get(), hal_, *dev); !text.isEmpty())
            setStatus(text);
}

void AppDelegate::setStatus(const QString& text) {
    status->setText(text);
}

void AppDelegate::reloadChannelTable() {
    // The current cell stays on its channel when the rows change.
    const QModelIndex current = table->currentIndex();
    // Remembers the channel, not the row. If channel 5 was in row 4 and a filter now leaves
    // channels 5 and 8, channel 5 is found in row 0 and the current cell moves there, in the same
    // column.
    const int currentChannel = current.isValid() ? channelModel_->channelAt(current.row()) : -1;
    // Replacing the rows can change the table's selection; without the flag that would reach the
    // editor as the user's choice and overwrite the selection it holds.
    showingSelection_ = true;
    channelModel_->reload(editor_.model(), editor_.shownRows());
    showingSelection_ = false;
    const int row = channelModel_->rowOf(currentChannel);
    // A channel that is filtered out has no row, and the current cell is then left alone. NoUpdate
    // moves the current cell without touching the selection.
    if (row >= 0 && table->currentIndex().row() != row)
        table->selectionModel()->setCurrentIndex(channelModel_->index(row, current.column()),
                                                 QItemSelectionModel::NoUpdate);
    // The selection is put back from the editor once the rows are final, and an open label field
    // is placed after that, as its row may have moved.
    showChannelSelection();
    table->placeLabelField();
}

// Turns the editor's selected channels into ranges of neighbouring rows, so the table gets a few
// blocks instead of many single cells. Rows 0, 1, 2 and 5 become the ranges 0 to 2 and 5 to 5.
// Channels hidden by the filter are skipped here but stay selected in the editor.
void AppDelegate::showChannelSelection() {
    QItemSelection selection;
    const int lastColumn = channelModel_->columnCount() - 1;
    int first = -1;
    int last = -1;
    const auto flush = [&] {
        if (first >= 0)
            selection.select(channelModel_->index(first, 0), channelModel_->index(last, lastColumn));
    };
    for (int channel : editor_.selectedRows()) {
        const int row = channelModel_->rowOf(channel);
        if (row < 0)
            continue;
        // A row that does not follow the last one ends the range and starts another. The test of
        // first is needed for row 0: last starts at -1, so row 0 looks like a continuation
        // although no range is open, and it would be lost.
        if (row != last + 1 || first < 0) {
            flush();
            first = row;
        }
        last = row;
    }
    // Closes the last range, which no later row has ended. With no row found, first is still -1
    // and the selection stays empty, which clears the table's.
    flush();
    if (selection == table->selectionModel()->selection())
        return;
    showingSelection_ = true;
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    showingSelection_ = false;
}

void AppDelegate::channelSelectionChanged() {
    if (showingSelection_)
        return;
    std::vector<int> channels;
    // The editor receives channels, and just those whose rows are shown: once the user changes the
    // selection, channels hidden by the filter are no longer part of it.
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        channels.push_back(channelModel_->channelAt(index.row()));
    editor_.setSelectedRows(std::move(channels));
}

// An edit goes round in a circle: editRequested or beginEdit reaches editor_, the field is opened
// here, and labelFinished or labelCancelled brings the result back to editor_.
void AppDelegate::openLabelEditor(int row, const QString& text) {
    table->openLabelField(row, text);
}

void AppDelegate::closeLabelEditor() {
    table->closeLabelField();
}

void AppDelegate::setRestoreEnabled(bool enabled) {
    restoreButton->setEnabled(enabled);
}
