#include "no_skribdlg.h"

#include "keloappcontroller.h"
#include "ui_no_skribdlg.h"

namespace skrib::prefs {

No_SkribDlg::No_SkribDlg(KeloAppController &controller, QWidget *parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint), m_ui(std::make_unique<Ui::No_SkribDlg>())
{
    m_ui->setupUi(this);
    connect(m_ui->settingsButton, &QPushButton::pressed, &controller, &KeloAppController::showPrefs);
}

No_SkribDlg::~No_SkribDlg() = default;

void No_SkribDlg::on_pushButton_2_clicked()
{
    emit ignoreSkrib();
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
