// The Bluetooth pairing window: how the service reaches the receiver, found
// on its own (Autodetect), over USB, or through one of the Bluetooth
// receivers nearby. The controller makes it, hidden, at start, and its first
// search runs a second later; the preferences dialog shows it. The choice is
// kept in the window's own store ("vantor.com/DeviceManager") and, on OK,
// sent to the service, which connects that way at once. The window has its
// own link to the service, opened at the first OK: a choice made while the
// service is away reaches it when it comes.
//
// Threads: the main thread, but for the search, which runs on a worker
// thread of its own (it blocks for seconds in the inquiry and the name
// reads) and posts what it finds to the window. The worker and the window
// share a Search, whose mutex guards the window pointer; the window clears
// it when it goes, so it never waits for the worker and the worker never
// touches a window that is gone.
#pragma once

#include "bluetoothsearch.h"
#include "bluezhci.h"
#include "protocol.h"
#include "skribmonitor.h"

#include <QMainWindow>
#include <QSettings>
#include <QTimer>

#include <memory>
#include <optional>

class QAbstractButton;

namespace Ui {
class MainWindow;
}

namespace skrib::prefs {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kFirstSearchDelayMs = 1000;
    static constexpr int kSearchMessageTickMs = 500;
    static constexpr int kMaxSearchDots = 3;

    // The search goes through hci: BlueZ, or a stand-in.
    explicit MainWindow(std::shared_ptr<BluetoothHci> hci = makeBlueZHci(), QWidget *parent = nullptr);
    ~MainWindow() override;

    bool isSearching() const { return m_search != nullptr; }
    // Where the connection choice is kept.
    QString settingsFile() const { return m_settings.fileName(); }

signals:
    // A search has ended; the list is complete.
    void searchFinished();

public slots:
    void on_connectBox_clicked();
    void on_autodetectBox_clicked();
    void on_pushButton_clicked();
    void on_buttonBox_clicked(QAbstractButton *button);
    void updateList();
    void updateSettings(bool autodetect);
    void updatePenDriver();
    void updateSearchMessage();

private:
    struct Search;
    struct Choice {
        WB_CONNECTION_TYPE type;
        QString path;
    };

    void addReceiver(const BluetoothReceiver &receiver);
    void finishSearch(SearchOutcome outcome);
    bool storedAutodetect() const;
    void sendPendingChoice();

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::shared_ptr<BluetoothHci> m_hci;
    std::shared_ptr<Search> m_search;  // the running search; none when idle
    QTimer m_searchMessageTimer;
    int m_dots = 0;
    QSettings m_settings;
    client::SkribMonitor m_monitor{false, true, false};
    std::optional<Choice> m_pendingChoice;  // until the link to the service is up
};

} // namespace skrib::prefs
