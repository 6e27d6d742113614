#include "mainwindow.h"

#include "preferences.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QPushButton>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace skrib::prefs {

namespace {

const char *const kStoreName = "DeviceManager";
const char *const kAutodetectKey = "Autodetect";
const char *const kDeviceKey = "Device";
const char *const kNoDevice = "Empty";
const char *const kUsbDevice = "USB";  // the first entry, and its name in the store

} // namespace

struct MainWindow::Search {
    // Held by the worker while it posts to the window, and by the window as
    // it goes: a post never meets a window half destroyed.
    std::mutex mutex;
    // Null once the window has gone. Atomic as well, because ThreadSanitizer
    // loses sight of the main thread's locks once Qt has started a process
    // from it (the process checks).
    std::atomic<MainWindow *> window{nullptr};
};

MainWindow::MainWindow(std::shared_ptr<BluetoothHci> hci, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_hci(std::move(hci)),
      // A store of its own, named here: the application's identity (and so
      // every other store of the tray) stays as it is.
      m_settings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(kOrganisationDomain),
                 QLatin1String(kStoreName))
{
    m_ui->setupUi(this);
    m_ui->bluetoothComboBox->addItem(QLatin1String(kUsbDevice));
    m_searchMessageTimer.setInterval(kSearchMessageTickMs);
    connect(&m_searchMessageTimer, &QTimer::timeout, this, &MainWindow::updateSearchMessage);
    connect(&m_monitor, &client::SkribMonitor::monitorReady, this, &MainWindow::sendPendingChoice);
    updateSettings(storedAutodetect());
    QTimer::singleShot(kFirstSearchDelayMs, this, &MainWindow::updateList);
}

MainWindow::~MainWindow()
{
    if (m_search) {
        const std::lock_guard lock(m_search->mutex);
        m_search->window = nullptr;
    }
}

bool MainWindow::storedAutodetect() const { return m_settings.value(QLatin1String(kAutodetectKey), true).toBool(); }

void MainWindow::on_connectBox_clicked() { updateSettings(false); }
void MainWindow::on_autodetectBox_clicked() { updateSettings(true); }
void MainWindow::on_pushButton_clicked() { updateList(); }

void MainWindow::updateList()
{
    if (m_search)
        return;  // the adapter runs one inquiry at a time
    m_dots = 0;
    m_ui->bluetoothComboBox->clear();
    m_ui->bluetoothComboBox->addItem(QLatin1String(kUsbDevice));
    m_ui->statusbar->showMessage(tr("Searching for devices"));
    m_searchMessageTimer.start();
    m_ui->pushButton->setEnabled(false);
    setCursor(Qt::BusyCursor);

    // The inquiry alone takes 5 to 10 s: the search runs on a thread of its
    // own, which hands each receiver and its end to the window through the
    // window's event queue, as long as there is a window.
    auto search = std::make_shared<Search>();
    search->window = this;
    m_search = search;
    auto work = [search, hci = m_hci] {
        const auto post = [&search](auto call) {
            const std::lock_guard lock(search->mutex);
            if (MainWindow *window = search->window)
                QMetaObject::invokeMethod(window, [window, call] { call(window); }, Qt::QueuedConnection);
        };
        const SearchOutcome outcome = findReceivers(
            *hci,
            [&post](const BluetoothReceiver &receiver) {
                post([receiver](MainWindow *window) { window->addReceiver(receiver); });
            },
            [&search] {
                const std::lock_guard lock(search->mutex);
                return search->window != nullptr;
            });
        post([outcome](MainWindow *window) { window->finishSearch(outcome); });
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error &error) {
        qWarning() << "no thread for the Bluetooth search:" << error.what();
        finishSearch(SearchOutcome::InquiryFailed);
    }
}

void MainWindow::addReceiver(const BluetoothReceiver &receiver)
{
    m_ui->bluetoothComboBox->addItem(receiver.name, receiver.address);
}

void MainWindow::finishSearch(SearchOutcome outcome)
{
    m_search.reset();
    unsetCursor();
    m_ui->pushButton->setEnabled(true);
    updateSettings(storedAutodetect());
    m_searchMessageTimer.stop();
    // The list alone cannot tell "nothing nearby" from "nothing to search with".
    switch (outcome) {
    case SearchOutcome::NoAdapter:
        m_ui->statusbar->showMessage(tr("No Bluetooth adapter"));
        break;
    case SearchOutcome::InquiryFailed:
        m_ui->statusbar->showMessage(tr("The Bluetooth search failed"));
        break;
    case SearchOutcome::Completed:
        m_ui->statusbar->showMessage(m_ui->bluetoothComboBox->count() > 1 ? QString()
                                                                          : tr("No Bluetooth receiver found"));
        break;
    case SearchOutcome::Stopped:
        m_ui->statusbar->clearMessage();
        break;
    }
    emit searchFinished();
}

void MainWindow::updateSearchMessage()
{
    m_dots = (m_dots + 1) % (kMaxSearchDots + 1);
    m_ui->statusbar->showMessage(tr("Searching for devices") + QString(m_dots, QLatin1Char('.')));
}

void MainWindow::updateSettings(bool autodetect)
{
    if (autodetect) {
        m_ui->autodetectBox->setChecked(true);
        m_ui->connectBox->setChecked(false);
        m_ui->bluetoothComboBox->setEnabled(false);
        return;
    }
    const QString device = m_settings.value(QLatin1String(kDeviceKey)).toString();
    qDebug() << device << " cur device";
    m_ui->autodetectBox->setChecked(false);
    m_ui->bluetoothComboBox->setEnabled(true);
    if (const int index = m_ui->bluetoothComboBox->findText(device); index >= 0) {
        m_ui->connectBox->setChecked(true);
        m_ui->bluetoothComboBox->setCurrentIndex(index);
    }
}

void MainWindow::on_buttonBox_clicked(QAbstractButton *button)
{
    if (m_ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) {
        m_settings.setValue(QLatin1String(kDeviceKey), m_ui->connectBox->isChecked()
                                                           ? m_ui->bluetoothComboBox->currentText()
                                                           : QLatin1String(kNoDevice));
        m_settings.setValue(QLatin1String(kAutodetectKey), m_ui->autodetectBox->isChecked());
        m_settings.sync();
        updatePenDriver();
    }
    close();
}

void MainWindow::updatePenDriver()
{
    // No device chosen leaves the search for the receiver to the service.
    Choice choice{WB_CONNECTION_DEFAULT, QString()};
    if (!m_ui->autodetectBox->isChecked() && m_ui->connectBox->isChecked()) {
        const QString address = m_ui->bluetoothComboBox->currentData().toString();
        choice = address.isEmpty() ? Choice{WB_CONNECTION_USB, QLatin1String(kUsbDevice)}
                                   : Choice{WB_CONNECTION_FOURTH, address};
    }
    m_pendingChoice = choice;
    if (m_monitor.isSubscribed())
        sendPendingChoice();
    else
        m_monitor.monitorConnect();  // the choice goes once the link is up
}

void MainWindow::sendPendingChoice()
{
    if (!m_pendingChoice)
        return;
    qDebug() << "updatePenDriver: connection type" << m_pendingChoice->type << "path" << m_pendingChoice->path;
    m_monitor.writeSkribConnectionType(m_pendingChoice->type, m_pendingChoice->path);
    m_pendingChoice.reset();
}

} // namespace skrib::prefs
