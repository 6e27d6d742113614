/*
 * Builds the no-receiver dialog, clears its "do not show again" box each time it is shown, and on
 * every close writes a checked box to the controller's preferences before finishing. A receiver
 * connecting closes it with kDeviceConnected. Losing the receiver shows it again, unless the user
 * chose the scrapbook, which emits ignoreSkrib and sets m_ignored.
 */
#include "no_skribdlg.h"

#include "keloappcontroller.h"
#include "preferences.h"
#include "ui_no_skribdlg.h"

#include <QSignalBlocker>

namespace skrib::prefs {

No_SkribDlg::No_SkribDlg(KeloAppController &controller, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::No_SkribDlg>()), m_controller(controller)
{
    m_ui->setupUi(this);
    connect(m_ui->settingsButton, &QPushButton::pressed, &controller, &KeloAppController::showPrefs);
    // Without the scrapbook its button would do nothing.
    const bool scrapbook = controller.launcher().hasScrapbook();
    m_ui->pushButton_2->setVisible(scrapbook);
    m_ui->label_5->setVisible(scrapbook);
}

void No_SkribDlg::showEvent(QShowEvent *event)
{
    // The blocker keeps the unchecking below from emitting the box's signals.
    const QSignalBlocker quiet(m_ui->dontShowAgainBox);
    m_ui->dontShowAgainBox->setChecked(false);
    QDialog::showEvent(event);
}

void No_SkribDlg::done(int result)
{
    // However it is closed, the box's choice holds: the preferences show it.
    if (m_ui->dontShowAgainBox->isChecked()) {
        m_controller.prefs()->setValue(QLatin1String(key::kNotifyInactiveHardware), false);
        m_controller.prefs()->sync();
    }
    QDialog::done(result);
}

No_SkribDlg::~No_SkribDlg() = default;

void No_SkribDlg::on_pushButton_2_clicked()
{
    emit ignoreSkrib();
    // Nothing here clears the flag again, so SkribConnected(false) never reshows the dialog after
    // this.
    m_ignored = true;
    done(kScrapbookChosen);
}

void No_SkribDlg::on_pushButton_4_clicked() { done(kClosed); }

void No_SkribDlg::SkribConnected(bool connected)
{
    if (connected) {
        hide();
        done(kDeviceConnected);
    } else if (!m_ignored) {
        show();
    }
}

} // namespace skrib::prefs
