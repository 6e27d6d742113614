// The dialog the tray shows once when the receiver is not connected or not
// supported (while "notifyInactivehardware" is set): an ordinary window
// (title, movable, closable, not above others) to open the preferences, use
// the scrapbook without hardware (offered only when it is installed), or
// close; "Do not show this again" clears "notifyInactivehardware". Its
// settings button has the controller open the preferences.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class No_SkribDlg;
}

namespace skrib::prefs {

class KeloAppController;

class No_SkribDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    enum Result { kScrapbookChosen = 1, kClosed = 2, kDeviceConnected = 3 };

    explicit No_SkribDlg(KeloAppController &controller, QWidget *parent = nullptr);
    ~No_SkribDlg() override;

    bool isIgnored() const { return m_ignored; }

signals:
    void ignoreSkrib();

public slots:
    void SkribConnected(bool connected);
    void on_pushButton_4_clicked();
    void on_pushButton_2_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::No_SkribDlg> m_ui;
    KeloAppController &m_controller;
    bool m_ignored = false;
};

} // namespace skrib::prefs
