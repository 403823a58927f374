#pragma once

#include "app/AboutDialog.h"
#include "app/AgentAutostart.h"
#include "app/ChannelTableView.h"
#include "audio/Dev.h"
#include "audio/Hal.h"
#include "editor/ChannelEditor.h"
#include "editor/EditorView.h"
#include "editor/history/LabelHistory.h"
#include "placement/WindowPlacement.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ChannelTableModel;
class Defaults;
class DeviceListModel;
class ElidedLabel;
class FilterField;
class ImageView;
class MainWindow;
class QListView;
class QMenuBar;
class QModelIndex;
class QPushButton;
class QSplitter;
class QTableView;
class SegmentedSwitch;
class WidgetPlacementWindow;

// The application's controller: owns the main window, every view in it and
// the channel editor, and connects them. The editor's rules live in
// ChannelEditor; this class only builds, lays out and wires the views.
class AppDelegate : public QObject, private EditorView {
    Q_OBJECT
public:
    // Creates the views; nothing is shown and neither the HAL nor the
    // defaults are touched until the window is built and launched.
    AppDelegate(Hal& hal, Defaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    const QString appName;

    // The audio backend the HAL belongs to, as openAudioBackend() names it;
    // the window's texts say where labels show up on it. Set before launching.
    void setBackendName(const QString& name) { backendName_ = name; }
    // Where "Keep Labels After Restart" switches the agent (default: this session's).
    void setAgentAutostart(const AgentAutostart::Places& places) { autostart_.emplace(places, defaults_); }
    void keepLabelsAfterRestart(bool on);
    QString backendName() const { return backendName_; }

    MainWindow* window() const { return window_.get(); } // null until built
    QSplitter* split() const { return split_; }          // null until built

    QListView* const sidebar;
    ChannelTableView* const table;
    SegmentedSwitch* const seg;
    ElidedLabel* const devTitle;
    ElidedLabel* const devSub;
    ImageView* const devIcon;
    ElidedLabel* const status;
    QPushButton* const restoreButton;
    FilterField* const filter;

    // The device list and the channel name model of the selected device and side.
    const std::vector<Dev>& devs() const { return editor_.devs(); }
    const std::vector<QString>& names() const { return editor_.model().names; }
    const std::vector<std::optional<QString>>& originals() const { return editor_.model().originals; }
    const Originals::CustomNames& customs() const { return editor_.model().customs; }
    const std::optional<std::vector<AggregateSource>>& aggSources() const {
        return editor_.model().aggSources;
    }

    // Window placement: saved and restored per display, with the moves the
    // system makes at start-up, after display changes and while closing kept
    // out of it.
    WindowPlacement& placement() { return placement_; }
    bool restoring() const { return placement_.restoring(); }
    bool windowClosed() const { return placement_.windowClosed(); }

    // Selection accessors, read from the views on every use.
    std::optional<Dev> current() const { return editor_.current(); }
    bool isInput() const { return editor_.isInput(); }
    FourCC scope() const { return editor_.scope(); }
    QString scopeWord() const { return editor_.scopeWord(); }

    ChannelEditor& editor() { return editor_; }
    // The label changes of this run, for Edit > Undo and Redo.
    LabelHistory& history() { return history_; }

    // Start-up, in the order it runs.
    void buildMenu();
    void buildMainWindow();
    void attachControls();
    void registerDeviceListListener();
    void restoreSide();
    void showWindow();
    // The whole launch: the steps above, the remembered device, the window
    // placed and shown, the display observer and the one quiet update check.
    void applicationDidFinishLaunching();
    // The steps the launch took, in order (for diagnosing start-up).
    const QStringList& launchSteps() const { return launchSteps_; }
    // The one automatic update check of a launch runs this long after it.
    static constexpr std::chrono::milliseconds quietUpdateCheckDelay{3000};
    // The start-up placement settles when the window is first on screen, or
    // after this long if it never gets there.
    static constexpr std::chrono::milliseconds settleDeadline{2000};
    // The menu bar: built before the window, installed on it once it exists.
    QMenuBar* menuBar() const { return menuBar_; }
    // The single About dialog, null until first shown.
    AboutDialog* aboutDialog() const { return about_; }

    // Application lifecycle.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // Window notices; the placement is saved from here.
    void windowDidResize();
    void windowDidMove();
    void windowWillClose();
    void saveWindowState();
    void splitViewDidResizeSubviews();

    // Actions.
    void reloadDevices(const std::optional<QString>& keepUID) { editor_.reloadDevices(keepUID); }
    void reloadNames() { editor_.reloadNames(); }
    void scopeChanged() { editor_.scopeChanged(); }
    void refreshAll() { editor_.refreshAll(); }
    void restoreSelected() { editor_.restoreSelected(); }
    void showAbout();
    void checkUpdates();
    // File ▸ Export Labels… and Import Labels…, for the selected device.
    void exportLabels();
    void importLabels();
    // File ▸ Make Names Permanent…, for the selected device.
    void makeNamesPermanent();
    void beginEdit(const QModelIndex& clicked);
    void undo();
    void redo();
    // Ctrl+F: the keyboard goes to the filter field.
    void focusFilter();

private:
    // EditorView
    int selectedDeviceRow() const override;
    void reloadDeviceList() override;
    void selectDeviceRow(int row) override;
    int selectedSegment() const override;
    void selectSegment(int segment) override;
    void setSegmentEnabled(int segment, bool enabled) override;
    void setDeviceTitle(const QString& title) override;
    void setDeviceSubtitle(const QString& subtitle) override;
    void showDeviceIcon(const Dev& dev) override;
    void setStatus(const QString& text) override;
    void reloadChannelTable() override;
    void showChannelSelection() override;
    void setRestoreEnabled(bool enabled) override;
    void openLabelEditor(int row, const QString& text) override;
    void closeLabelEditor() override;

    void channelSelectionChanged();
    void updateUndoItems();

    void sidebarSelectionChanged();
    void installMenuBar();
    void observeScreens();
    void screensChanged();
    void settle(const Rect& placed);
    QWidget* buildSidebarPane();
    QWidget* buildMainPane();
    void configureSidebar();
    void configureTable();

    Hal& hal_;
    Defaults& defaults_;
    QString backendName_ = QStringLiteral("simulated");
    std::optional<AgentAutostart> autostart_;
    AgentAutostart& agentAutostart();
    void keepLabelsOnceLabelled();
    ChannelEditor editor_;
    LabelHistory history_;
    DeviceListModel* deviceModel_;
    ChannelTableModel* channelModel_;
    std::unique_ptr<MainWindow> window_;
    QSplitter* split_ = nullptr;
    int listenerToken_ = -1;
    WindowPlacement placement_;
    std::unique_ptr<WidgetPlacementWindow> placementWindow_;
    QMenuBar* menuBar_ = nullptr; // owned by the window once it exists
    std::unique_ptr<QMenuBar> pendingMenuBar_;
    QPointer<AboutDialog> about_;
    QStringList launchSteps_;
    // Set while the sidebar's selection is changed from code, so that its
    // notice does not show the device a second time.
    bool selectingDevice_ = false;
    // Set while the table's selection is set from the editor's.
    bool showingSelection_ = false;
    // Set once an activation before the first frame has put off its reload.
    bool reloadAfterFirstFrame_ = false;
};
