// The binding of the pen's device to its monitor, desktop by desktop: the
// command that sets it now and the line that keeps it.
#include "desktopbinding.h"
#include "edidblock.h"

#include <gtest/gtest.h>

using namespace skrib;
using namespace skrib::mousedriver;

namespace {

// Each case gives the desktop string the session reports and the EDID the projector's output has,
// and expects the binding's desktop name, the command that sets it now, and the tail of the line
// that keeps it. A desktop string such as "ubuntu:GNOME" is still recognised as GNOME, while
// "GNOME-Flashback:Unity", XFCE and an empty string get no binding.
TEST(DesktopBinding, EachDesktopsOwnSetting)
{
    // Only the "ubuntu:GNOME" case gets this EDID; the bare GNOME case has none, and its expected
    // line names placeholder values instead of the monitor's own.
    const test::EdidBlock edid = test::edidBlock(12345);
    const QByteArray known(reinterpret_cast<const char *>(edid.data()), int(edid.size()));
    RandrMonitor projector;
    projector.name = QStringLiteral("HDMI-A-1");
    const struct {
        const char *currentDesktop;
        QByteArray edid;
        const char *desktop, *setNow, *keep;  // keep: "" for no binding; KDE's tool name left out
    } cases[] = {
        {"sway", {}, "sway", "swaymsg input 21314:22352:Skrib_Whiteboard_Pen map_to_output HDMI-A-1",
         "input 21314:22352:Skrib_Whiteboard_Pen map_to_output HDMI-A-1"},
        {"KDE", {}, "KDE Plasma", "",
         "--file kcminputrc --group Libinput --group 21314 --group 22352 --group \"Skrib Whiteboard Pen\" --key "
         "OutputName HDMI-A-1"},
        {"ubuntu:GNOME", known, "GNOME", "",
         "gsettings set org.gnome.desktop.peripherals.tablet:/org/gnome/desktop/peripherals/tablets/5342:5750/ "
         "output \"['DEL', 'DELL U2415', 'CN0ABC']\""},
        {"GNOME", {}, "GNOME", "",
         "gsettings set org.gnome.desktop.peripherals.tablet:/org/gnome/desktop/peripherals/tablets/5342:5750/ "
         "output \"['VENDOR', 'PRODUCT', 'SERIAL']\""},
        {"GNOME-Flashback:Unity", {}, "", "", ""},
        {"XFCE", {}, "", "", ""},
        {"", {}, "", "", ""},
    };
    for (const auto &c : cases) {
        const auto binding = desktopBinding(c.currentDesktop, projector, c.edid);
        // An empty keep string marks a case that must get no binding at all.
        if (!*c.keep) {
            EXPECT_FALSE(binding) << c.currentDesktop;
            continue;
        }
        ASSERT_TRUE(binding) << c.currentDesktop;
        EXPECT_EQ(binding->desktop.toStdString(), c.desktop) << c.currentDesktop;
        // The setNow arguments joined with spaces; KDE and GNOME expect them empty, so only sway
        // sets the binding at once.
        EXPECT_EQ(binding->setNow.join(' ').toStdString(), c.setNow) << c.currentDesktop;
        // Only the end of the keep line is compared, so the part before it need not match.
        EXPECT_TRUE(binding->keep.endsWith(QLatin1String(c.keep))) << binding->keep.toStdString();
    }
}

} // namespace
